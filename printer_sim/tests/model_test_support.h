// Helpers shared by the model tests: running a model and reading what it sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/printer_model.h"

namespace qtl::sim::testsupport {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// A model with the default configuration (or a given one) that collects
// everything it emits.
class ModelRun {
  public:
    explicit ModelRun(ModelConfig config = DefaultSimConfig().model) : model(std::move(config)) {}

    void Feed(std::string_view bytes, double now) {
        model.Feed(bytes, now);
        Collect();
    }
    void Advance(double now) {
        model.Advance(now);
        Collect();
    }
    // Sent bytes of every emission so far, in order.
    std::string Sent() const {
        std::string all;
        for (const Emission& e : emissions) {
            all += e.bytes;
        }
        return all;
    }
    // Sent bytes since the last call of TakeSent.
    std::string TakeSent() {
        std::string all;
        for (; taken < emissions.size(); ++taken) {
            all += emissions[taken].bytes;
        }
        return all;
    }
    bool Noted(std::string_view part) const {
        for (const Note& n : notes) {
            if (n.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    PrinterModel model;
    std::vector<Emission> emissions;
    std::vector<Note> notes;
    std::size_t taken = 0;

  private:
    void Collect() {
        for (Emission& e : model.TakeEmissions()) {
            emissions.push_back(std::move(e));
        }
        for (Note& n : model.TakeNotes()) {
            notes.push_back(std::move(n));
        }
    }
};

}  // namespace qtl::sim::testsupport
