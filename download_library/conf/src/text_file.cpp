#include "conf/text_file.h"

#include <unistd.h>

#include <cstring>

#include "qtl/regular_file.h"
#include "qtl/text.h"
#include "qtl/unique_fd.h"

namespace carrow {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::string FileSystemPath(std::u16string_view path) {
    if (path.empty() || path.find(char16_t(0)) != std::u16string_view::npos) {
        return {};
    }
    return qtl::Utf16ToUtf8(path);
}

CTextLineReader::CTextLineReader(std::u16string_view path) {
    const std::string name = FileSystemPath(path);
    if (name.empty()) {
        return;
    }
    // Only a regular file is read: a folder would not read, and a FIFO or
    // device could block for ever.
    std::string why;
    qtl::UniqueFd fd(qtl::OpenRegularFile(name, why));
    if (!fd) {
        return;
    }
    m_pFile = ::fdopen(fd.get(), "rb");
    if (m_pFile == nullptr) {
        return;
    }
    // The stream owns the descriptor now.
    (void)fd.release();
    m_buffer.resize(kReadChunk);
}

CTextLineReader::~CTextLineReader() {
    Close();
}

void CTextLineReader::Close() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CTextLineReader::Fill(std::size_t needed) {
    while (m_nEnd - m_nPos < needed && !m_bEof && m_pFile != nullptr) {
        // Keep the bytes not yet used at the front, then read behind them.
        if (m_nPos > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_nPos, m_nEnd - m_nPos);
            m_nEnd -= m_nPos;
            m_nPos = 0;
        }
        const std::size_t got =
            std::fread(m_buffer.data() + m_nEnd, 1, m_buffer.size() - m_nEnd, m_pFile);
        m_nEnd += got;
        if (got == 0) {
            m_bEof = true;  // the end of the file, or a read error that ends it
        }
    }
    return m_nEnd - m_nPos >= needed;
}

int CTextLineReader::Peek(std::size_t ahead) {
    if (!Fill(ahead + 1)) {
        return -1;
    }
    return m_buffer[m_nPos + ahead];
}

bool CTextLineReader::ReadLine(std::u16string& line) {
    line.clear();
    if (m_pFile == nullptr || Peek(0) < 0) {
        return false;
    }
    while (line.size() < kMaxLineChars) {
        const int c = Peek(0);
        if (c < 0) {
            return true;  // the last line has no line end
        }
        if (c == '\n') {
            Skip(1);
            return true;
        }
        if (c == '\r' && Peek(1) == '\n') {
            Skip(2);
            return true;
        }
        line.push_back(static_cast<char16_t>(c));
        Skip(1);
    }
    // A full piece: a line end right behind it belongs to it.
    if (Peek(0) == '\n') {
        Skip(1);
    } else if (Peek(0) == '\r' && Peek(1) == '\n') {
        Skip(2);
    }
    return true;
}

bool CTextFileWriter::Open(std::u16string_view path) {
    m_file.Abandon();
    const std::string name = FileSystemPath(path);
    const bool opened = !name.empty() && m_file.Open(name);
    m_nError = opened ? 0 : (name.empty() ? ERROR_CANNOT_MAKE : m_file.Error());
    return opened;
}

CTextFileWriter::~CTextFileWriter() = default;  // abandons an unfinished file

void CTextFileWriter::Write(std::string_view bytes) {
    m_file.Write(bytes);
}

bool CTextFileWriter::Close() {
    if (!m_file.IsOpen()) {
        return false;
    }
    m_nError = m_file.Commit();
    return m_nError == 0;
}

}  // namespace carrow
