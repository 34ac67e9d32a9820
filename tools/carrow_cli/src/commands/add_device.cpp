#include "add_device.h"

namespace carrow_cli {

using qtl::json::JsonObject;

Expected<AddDevice> ChooseAddDevice(const CommandLine& line, const std::u16string& printerName) {
    qtlops::NodeChoice choice = qtlops::ChoosePrinterNode(
        qtlops::NodeRequest{.device = line.device, .port = line.port, .detect = line.detect},
        printerName);
    if (!choice.refusal.empty()) {
        return Failure{kExitFailure, std::move(choice.refusal)};
    }
    return std::move(choice.chosen);
}

void AddDeviceJson(JsonObject& json, const AddDevice& chosen) {
    json.Text("port", chosen.port)
        .Text("device", chosen.device)
        .Bool("port_derived", chosen.portDerived);
    if (chosen.kind) {
        json.Text("node_kind", qtl::devices::KindKey(*chosen.kind));
    } else {
        json.Null("node_kind");
    }
    if (chosen.mayOpen) {
        json.Bool("may_open", *chosen.mayOpen);
    } else {
        json.Null("may_open");
    }
}

}  // namespace carrow_cli
