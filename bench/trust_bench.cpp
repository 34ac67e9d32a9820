// The signature check of a 16 MiB download file: a detached signature by a
// trusted key, checked in a private GnuPG home as the tools do before every
// download (the home is made, the key imported and the file verified each
// time).
#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "qtl/testing/signing_keys.h"
#include "qtl/trust/signature_check.h"

namespace {

void BM_CheckSignatureOf16MiB(benchmark::State& state) {
    const qtl::testing::TestKeys& keys = qtl::testing::TestKeys::Get();
    qtl::testing::ScratchFolder folder;
    const std::filesystem::path file = folder.path() / "QTLFW210.MOD";
    std::vector<char> bytes(16 * 1024 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 2654435761U >> 24);
    }
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    keys.Sign(qtl::testing::kTrusted, file, file.string() + ".sig", false);
    for (auto _ : state) {
        const qtl::trust::SignatureVerdict verdict =
            qtl::trust::CheckSignature(file, bytes, keys.trustedKeyFiles);
        if (verdict.state != qtl::trust::SignatureState::kGood) {
            state.SkipWithError(verdict.Text().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CheckSignatureOf16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
