// Builds one frame in a byte vector: the header first, its body length filled
// in when the body is complete.
#pragma once

#include <vector>

#include "lm_wire.h"
#include "qtl/lm_protocol.h"

namespace qtl::lm {

class FrameBuilder {
  public:
    FrameBuilder(std::vector<BYTE>& out, std::uint16_t procedure) : out_(out), writer_(out) {
        out_.clear();
        out_.resize(kHeaderSize);
        procedure_ = procedure;
    }
    FrameBuilder(const FrameBuilder&) = delete;
    FrameBuilder& operator=(const FrameBuilder&) = delete;
    ~FrameBuilder() {
        FrameHeader header;
        header.bodyLength = static_cast<std::uint32_t>(out_.size() - kHeaderSize);
        header.procedure = procedure_;
        EncodeHeader(header, out_.data());
    }

    wire::Writer& body() { return writer_; }

  private:
    std::vector<BYTE>& out_;
    wire::Writer writer_;
    std::uint16_t procedure_ = 0;
};

}  // namespace qtl::lm
