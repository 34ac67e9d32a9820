// Little-endian readers and writers of the language-monitor messages.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "qtl/win_types.h"

namespace qtl::lm::wire {

// Appends values to a message.
class Writer {
  public:
    explicit Writer(std::vector<BYTE>& out) : out_(out) {}

    void U16(std::uint16_t v) { Bytes(&v, 2); }
    void U32(std::uint32_t v) { Bytes(&v, 4); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void U64(std::uint64_t v) { Bytes(&v, 8); }
    void Raw(std::span<const BYTE> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    // u32 length in units, then the UTF-16 units.
    void Text(std::u16string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) {
            U16(static_cast<std::uint16_t>(c));
        }
    }
    // u32 length, then the bytes.
    void Blob(std::span<const BYTE> bytes) {
        U32(static_cast<std::uint32_t>(bytes.size()));
        Raw(bytes);
    }

  private:
    // The build targets little-endian machines only (checked below).
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    std::vector<BYTE>& out_;
};

static_assert(std::endian::native == std::endian::little,
              "the message codec copies integers in the machine's byte order");

// Takes values from a message; every read checks the bytes that are left and
// sets the failure mark instead of reading past the end.
class Reader {
  public:
    explicit Reader(std::span<const BYTE> in) : in_(in) {}

    bool ok() const { return ok_; }
    // True when every byte was consumed and no read failed.
    bool Done() const { return ok_ && pos_ == in_.size(); }
    std::size_t Left() const { return in_.size() - pos_; }

    std::uint16_t U16() { return Take<std::uint16_t>(); }
    std::uint32_t U32() { return Take<std::uint32_t>(); }
    std::int32_t I32() { return static_cast<std::int32_t>(Take<std::uint32_t>()); }
    std::uint64_t U64() { return Take<std::uint64_t>(); }

    // A u32 length of at most `maxChars` units and the units themselves.
    std::u16string Text(std::size_t maxChars) {
        const std::uint32_t n = U32();
        if (!ok_ || n > maxChars || static_cast<std::size_t>(n) * 2 > Left()) {
            ok_ = false;
            return {};
        }
        std::u16string text(n, u'\0');
        for (std::uint32_t i = 0; i < n; ++i) {
            text[i] = static_cast<char16_t>(U16());
        }
        return text;
    }
    // A u32 length of at most `maxBytes` and a view of the bytes.
    std::span<const BYTE> Blob(std::size_t maxBytes) {
        const std::uint32_t n = U32();
        if (!ok_ || n > maxBytes || n > Left()) {
            ok_ = false;
            return {};
        }
        const auto view = in_.subspan(pos_, n);
        pos_ += n;
        return view;
    }

  private:
    template <typename T>
    T Take() {
        T v{};
        if (!ok_ || Left() < sizeof(T)) {
            ok_ = false;
            return v;
        }
        std::memcpy(&v, in_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }

    std::span<const BYTE> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace qtl::lm::wire
