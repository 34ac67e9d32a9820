// CConfGenerator: writes a settings file. The file is a fixed header block,
// filled from an IniHeader, followed by a copy of a template file (the
// reference file) in which every key line carries the value that a CConf
// table holds for its full key. The constructor does the whole job; the
// object is used once.
//
// Every line is written with CR LF. Characters become the bytes of the same
// code; a character above 255 (which reading a file never yields) becomes
// '?'. Lines of any length are written whole.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "carrow_api.h"
#include "conf/conf.h"
#include "conf/text_file.h"

class CConfGenerator : public CConf {
  public:
    // Gives the local time of the time stamp in the header block.
    using LocalTimeSource = std::function<std::tm()>;

    // Writes the settings file at `outputPath` from the template at
    // `templatePath`, the values of `values` and the texts of `header` (a null
    // text is written as empty text). An output file that cannot be created
    // is reported on standard error and nothing is written; a template that
    // cannot be opened gives a file with the header block only.
    CConfGenerator(std::u16string_view templatePath, std::u16string_view outputPath,
                   const CConf& values, IniHeader header,
                   LocalTimeSource now = &CConfGenerator::CurrentLocalTime);
    virtual ~CConfGenerator();
    CConfGenerator(const CConfGenerator&) = delete;
    CConfGenerator& operator=(const CConfGenerator&) = delete;

    // True when the whole settings file was written and closed without error.
    bool IsWritten() const { return m_bWritten; }
    // Why the file was not written: ERROR_DISK_FULL (112) when the disk is
    // full, else ERROR_CANNOT_MAKE (82); 0 when it was written. An existing
    // file of that name is then left as it was.
    unsigned WriteError() const;

    // The time stamp of the header block, "dd.mm.yyyy hh:mm:ss".
    std::string GetTimeStamp() const;
    static std::string FormatTimeStamp(const std::tm& time);
    static std::tm CurrentLocalTime();

    // The message written to standard error when writing the file fails
    // after it was created.
    static constexpr const char* kCannotWriteMessage =
        "cannot write the settings file completely; check the free space of its disk and "
        "create it again";

  protected:
    void WriteHeader(const IniHeader& header);
    // Writes the template line with the new value in place of the old one,
    // keeping the text before '=' and the comment; nothing for a line
    // without '='.
    void WriteKeyLine(const std::u16string& templateLine, const std::u16string& value);
    // Writes the template line as it is, ended by CR LF.
    void WriteLine(const std::u16string& templateLine);

  private:
    void WriteBytes(std::string_view bytes);
    void CopyTemplate(carrow::CTextLineReader& templateFile, const CConf& values);

    carrow::CTextFileWriter m_output;
    LocalTimeSource m_now;
    bool m_bWritten = false;
};
