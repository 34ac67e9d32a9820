/*
 * Lays out printer records in one caller-supplied buffer: first the fixed-size structures side by
 * side, then the texts they point to. InfoBytes computes the size and WriteInfo fills the buffer
 * without checking it, so the caller must first provide at least that many bytes for the same
 * level and printers.
 */
#include "spooler_info.h"

#include <cstring>
#include <string_view>

namespace qtl::spooler::detail {

namespace {

std::size_t TextBytes(std::u16string_view text) {
    // Counts the terminating null: "Lab" takes (3 + 1) * 2 = 8 bytes.
    return (text.size() + 1) * sizeof(char16_t);
}

std::size_t RecordBytes(DWORD level) {
    return level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_4W);
}

// The texts a record points to, in the order they are stored.
std::size_t TextsBytes(DWORD level, const PrinterRecord& printer) {
    if (level == 2) {
        // Must count exactly the texts WriteInfo2 stores; one more Put there without its size here
        // would run past the buffer.
        return TextBytes(printer.name) + TextBytes(printer.port) + TextBytes(printer.model);
    }
    return TextBytes(printer.name);
}

// Appends texts behind the records and hands out their addresses.
class TextArea {
  public:
    TextArea(BYTE* buffer, std::size_t offset) : buffer_(buffer), offset_(offset) {}

    char16_t* Put(std::u16string_view text) {
        BYTE* place = buffer_ + offset_;
        std::memcpy(place, text.data(), text.size() * sizeof(char16_t));
        std::memset(place + text.size() * sizeof(char16_t), 0, sizeof(char16_t));
        offset_ += TextBytes(text);
        // The address lies inside the caller's buffer, so the records hold only while that buffer
        // stays where it is.
        return reinterpret_cast<char16_t*>(place);
    }

  private:
    BYTE* buffer_;
    std::size_t offset_;
};

void WriteInfo2(const PrinterRecord& printer, BYTE* place, TextArea& texts) {
    PRINTER_INFO_2W info{};
    // Local printers have no server name; the share, comment and the other
    // texts the table does not keep stay null.
    info.pPrinterName = texts.Put(printer.name);
    info.pPortName = texts.Put(printer.port);
    info.pDriverName = texts.Put(printer.model);
    info.Attributes = printer.attributes;
    info.Priority = 1;
    info.DefaultPriority = 1;
    info.Status = printer.status;
    // The structure is filled locally and copied as bytes, so the place in the buffer needs no
    // particular alignment.
    std::memcpy(place, &info, sizeof info);
}

void WriteInfo4(const PrinterRecord& printer, BYTE* place, TextArea& texts) {
    PRINTER_INFO_4W info{};
    info.pPrinterName = texts.Put(printer.name);
    info.Attributes = printer.attributes;
    std::memcpy(place, &info, sizeof info);
}

}  // namespace

bool IsSupportedInfoLevel(DWORD level) {
    return level == 2 || level == 4;
}

std::size_t InfoBytes(DWORD level, const std::vector<PrinterRecord>& printers) {
    std::size_t bytes = printers.size() * RecordBytes(level);
    for (const PrinterRecord& printer : printers) {
        bytes += TextsBytes(level, printer);
    }
    return bytes;
}

void WriteInfo(DWORD level, const std::vector<PrinterRecord>& printers, BYTE* buffer) {
    const std::size_t recordBytes = RecordBytes(level);
    // The texts start behind the last record: with 3 printers, at 3 * recordBytes. The one
    // TextArea is shared by the whole loop, so each printer's texts follow those of the printer
    // before.
    TextArea texts(buffer, printers.size() * recordBytes);
    for (std::size_t i = 0; i < printers.size(); ++i) {
        if (level == 2) {
            WriteInfo2(printers[i], buffer + i * recordBytes, texts);
        } else {
            WriteInfo4(printers[i], buffer + i * recordBytes, texts);
        }
    }
}

}  // namespace qtl::spooler::detail
