// CConf: reads a single-byte text file in INI syntax (section headers in
// brackets, key = value lines, ';' comments) into a table that maps a full
// key, the section header with its brackets followed by the key ([LOAD]MODFILE),
// to its value. The table is ordered by comparing character codes one by one,
// case-sensitively; a text that is a prefix of another sorts first.
//
// Each byte of the file is the character of the same code (0 to 255). LF and
// CR LF end a line; lines are read in pieces of at most 1023 characters, so a
// longer physical line counts as several lines. A NUL byte is kept as the
// character 0 and does not end the line.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

class CConf {
  public:
    // std::u16string compares char16_t code units, which are unsigned: the
    // character-code order the table needs.
    using Table = std::map<std::u16string, std::u16string>;
    using iterator = Table::iterator;
    using const_iterator = Table::const_iterator;

    // The text written to standard error (with a line end) when a file cannot
    // be opened.
    static constexpr const char* kCannotOpenMessage = "cannot open the config file'";

    CConf() = default;
    // Builds the table from the file. A file that cannot be opened is
    // reported on standard error and leaves the table empty.
    explicit CConf(std::u16string_view path);
    // The same for a zero-terminated path; null counts as a file that cannot
    // be opened.
    explicit CConf(const char16_t* path);

    // The value of the full key, or empty text when there is none.
    std::u16string GetValue(const std::u16string& fullKey) const;
    std::size_t GetCount() const { return m_table.size(); }

    // The entries in table order; the values may be replaced in place.
    iterator begin() { return m_table.begin(); }
    iterator end() { return m_table.end(); }
    const_iterator begin() const { return m_table.begin(); }
    const_iterator end() const { return m_table.end(); }

    // The line rules.
    // Removes leading blanks and tabs, the comment from the first ';' on,
    // trailing blanks, tabs, CR and LF, then one quote at each end. A single
    // remaining character is never removed.
    static void Trim(std::u16string& text);
    // Splits at the first separator into a trimmed key and a trimmed value.
    // Without a separator the whole line is the key and the value is empty.
    // A separator at index 0 or 1 leaves the key empty (a one-character key
    // is lost).
    static void SplitLine(const std::u16string& line, std::u16string& key, std::u16string& value,
                          char16_t separator);
    // Puts the current section in front of the key.
    void AddSection(std::u16string& key) const;
    // Stores the value; a later value for the same full key replaces it.
    void SetValue(const std::u16string& fullKey, const std::u16string& value);

  protected:
    enum class LineKind {
        kKey,            // a key line: key = value
        kSection,        // a section header with its closing bracket
        kBrokenSection,  // a '[' line without ']'
        kOther,          // empty, one or two characters
    };
    // Classifies a trimmed line; for a section header also makes it the
    // current section.
    LineKind ClassifyLine(const std::u16string& trimmed);

    static void ReportCannotOpen();

    const std::u16string& CurrentSection() const { return m_sSection; }

  private:
    void ReadFile(std::u16string_view path);

    Table m_table;
    std::u16string m_sSection;
};
