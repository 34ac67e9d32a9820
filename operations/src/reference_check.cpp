/*
 * Judges whether a text or a file can be a list of printer parameters: the answer is empty if it
 * can, otherwise the reason as a clause that starts with "it". The file check reads a snapshot
 * limited in size and passes its bytes to the text check.
 */
#include "reference_check.h"

#include "qtl/regular_file.h"

namespace qtlloader {

std::string ReferenceTextProblem(std::string_view text) {
    std::size_t parameters = 0;
    std::size_t lineStart = 0;
    // The extra turn at the end of the text closes a last line without a line break.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            const auto byte = static_cast<unsigned char>(text[i]);
            // Bytes from 0x80 on pass, so text beyond ASCII is accepted.
            if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) {
                return "it holds binary data (byte " + std::to_string(byte) + " at offset " +
                       std::to_string(i) + "), not a list of the printer's parameters";
            }
            if (byte != '\n') {
                continue;
            }
        }
        // A parameter line: NAME=CODE before any comment.
        std::string_view line = text.substr(lineStart, i - lineStart);
        line = line.substr(0, line.find(';'));
        const std::size_t equals = line.find('=');
        // Something other than blanks must stand before the equals sign: "A=1" counts, "=1" and ";
        // A=1" do not.
        if (equals != std::string_view::npos && line.find_first_not_of(" \t") < equals) {
            ++parameters;
        }
        lineStart = i + 1;
    }
    if (parameters > kMaxReferenceParameters) {
        return "it lists " + std::to_string(parameters) + " parameters, more than a printer has (" +
               std::to_string(kMaxReferenceParameters) + " at most)";
    }
    return {};
}

std::string ReferenceFileProblem(const std::string& path) {
    const qtl::FileSnapshot file = qtl::ReadFileSnapshot(path, kMaxReferenceBytes);
    switch (file.status) {
        case qtl::FileSnapshot::Status::kOk:
            return ReferenceTextProblem(std::string_view(file.bytes.data(), file.bytes.size()));
        case qtl::FileSnapshot::Status::kTooLarge:
            return "it has " + std::to_string(file.size) + " bytes, more than a reference file (" +
                   std::to_string(kMaxReferenceBytes) + " bytes at most)";
        default:
            return file.why.empty() ? std::string("it cannot be read") : file.why;
    }
}

}  // namespace qtlloader
