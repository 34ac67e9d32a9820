// The record of a run: every byte received and sent with its time and
// direction, and the printer's notes, one line each; and optionally the raw
// received bytes in a file of their own.
//
// Line format (fields separated by single blanks):
//   TIME RX HEX TEXT   bytes received from the host
//   TIME TX HEX TEXT   bytes sent to the host
//   TIME EV TEXT       an event
// TIME: system milliseconds since the start with three decimals; HEX: the
// bytes as lower-case hex digits without blanks; TEXT: a readable form.
// Lines beginning with '#' are comments.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qtl::sim {

class Transcript {
  public:
    Transcript() = default;
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;
    ~Transcript();

    // Creates (or empties) the files; an empty path means that file is not
    // wanted. Returns "" or what went wrong.
    std::string Open(const std::string& transcriptPath, const std::string& receivedPath);

    void Received(double ms, std::string_view bytes);
    void Sent(double ms, std::string_view bytes);
    void Event(double ms, std::string_view text);

  private:
    void Line(double ms, const char* kind, std::string_view bytes);

    std::FILE* transcript_ = nullptr;
    std::FILE* received_ = nullptr;
};

}  // namespace qtl::sim
