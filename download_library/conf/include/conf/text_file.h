// Single-byte text files as the INI reader and the settings-file generator
// see them: every byte is the character of the same code (0 to 255), paths
// are wide text handed to the file system as UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/atomic_file.h"

namespace carrow {

// Reads a text file line by line in pieces of at most kMaxLineChars
// characters. LF and CR LF end a line; the line end is not part of the line.
// A lone CR is an ordinary character. A physical line longer than
// kMaxLineChars comes as consecutive pieces of kMaxLineChars characters and
// the rest; a line end right behind a full piece belongs to that piece, so a
// line of exactly kMaxLineChars characters is one line. A NUL byte is kept
// as the character 0, like any other byte: nothing after it is lost.
class CTextLineReader {
  public:
    static constexpr std::size_t kMaxLineChars = 1023;

    // Opens the file; IsOpen() tells whether that worked. A directory or an
    // empty or NUL-containing path does not open.
    explicit CTextLineReader(std::u16string_view path);
    ~CTextLineReader();
    CTextLineReader(const CTextLineReader&) = delete;
    CTextLineReader& operator=(const CTextLineReader&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }

    // The next piece of a line into `line`; false at the end of the file (or
    // on a read error, which ends the file as well).
    bool ReadLine(std::u16string& line);

    void Close();

  private:
    // The byte `ahead` places past the current one, or -1 past the end.
    int Peek(std::size_t ahead);
    void Skip(std::size_t count) { m_nPos += count; }
    bool Fill(std::size_t needed);

    std::FILE* m_pFile = nullptr;
    std::vector<unsigned char> m_buffer;
    std::size_t m_nPos = 0;
    std::size_t m_nEnd = 0;
    bool m_bEof = false;
};

// Writes bytes unchanged to a file that it creates or replaces. The bytes go
// to a temporary file beside it that replaces the file only when complete
// and flushed: a failure leaves an existing file as it was and no empty
// file behind. Remembers whether every byte reached the file.
class CTextFileWriter {
  public:
    CTextFileWriter() = default;
    ~CTextFileWriter();
    CTextFileWriter(const CTextFileWriter&) = delete;
    CTextFileWriter& operator=(const CTextFileWriter&) = delete;

    // Starts the new file; false when that fails.
    bool Open(std::u16string_view path);
    bool IsOpen() const { return m_file.IsOpen(); }
    void Write(std::string_view bytes);
    // Puts the new file in place; true when it was open and every byte was
    // written.
    bool Close();
    // Why Open or Close failed: ERROR_DISK_FULL, ERROR_ACCESS_DENIED or
    // ERROR_CANNOT_MAKE (0 when nothing failed).
    unsigned Error() const { return m_nError; }

  private:
    qtl::AtomicFileWriter m_file;
    unsigned m_nError = 0;
};

// The UTF-8 form of a path, or empty text when the path cannot name a file
// (empty, or holding a NUL character).
std::string FileSystemPath(std::u16string_view path);

}  // namespace carrow
