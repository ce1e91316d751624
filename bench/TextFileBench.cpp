// Decoding and encoding of text in each encoding, against memcpy of as many bytes.
// Bytes per second count the encoded bytes on both sides. The argument is the size in
// MB: 100 MB results live in memory fresh from the system each time, as a big file's
// text does; 4 MB results reuse memory the allocator keeps (see main), which shows the
// speed of the conversion itself.
#include "textfile/TextFile.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include <malloc.h>
#include <map>
#include <vector>

namespace {

using textfile::Encoding;

constexpr qsizetype MB = 1'000'000;
constexpr qsizetype TargetSize = 100 * MB;

// Czech prose with LF line breaks, as files from other systems have them; reading
// turns every one into CR LF.
QString paragraph()
{
    return QStringLiteral(
        "Příliš žluťoučký kůň úpěl ďábelské ódy. Loď čeří kýlem tůň obzvlášť v Grónské úžině.\n"
        "Hleď, toť přízračný kůň v mátožné póze šíleně úpí. Zvlášť zákeřný učeň s ďolíčky\n"
        "běží podél zóny úlů. Vypätá dcera grófa Maxwella s IQ nižším ako kôň núti čeľaď\n"
        "hrýzť hŕbu jabĺk. Konec řádku s čísly 1234567890 a interpunkcí: (ano), [ne]; \"snad\".\n"
        "Úplně obyčejný řádek bez zvláštních znaků, jen anglické well-known words here.\n"
        "\n");
}

// The body (no preamble) of about size bytes in the encoding, whole paragraphs only.
const QByteArray &body(Encoding encoding, qsizetype size)
{
    static std::map<std::pair<Encoding, qsizetype>, QByteArray> bodies;
    auto found = bodies.find({encoding, size});
    if (found != bodies.end())
        return found->second;
    const QByteArray one =
        textfile::encode(paragraph(), encoding).sliced(textfile::preamble(encoding).size());
    QByteArray all;
    all.reserve(size);
    while (all.size() + one.size() <= size)
        all += one;
    return bodies.emplace(std::pair{encoding, size}, std::move(all)).first->second;
}

// The text as reading gives it, for the encoding benchmarks.
const QString &decodedText(qsizetype size)
{
    static std::map<qsizetype, QString> texts;
    auto found = texts.find(size);
    if (found == texts.end())
        found = texts.emplace(size, *textfile::decode(body(Encoding::Utf8, size), Encoding::Utf8))
                    .first;
    return found->second;
}

void decode(benchmark::State &state, Encoding encoding)
{
    const QByteArray &bytes = body(encoding, state.range(0) * MB);
    if (encoding == Encoding::SystemDefault
        && textfile::detectEncoding(bytes) != Encoding::SystemDefault)
        state.SkipWithError("test text starts like a preamble");
    for (auto _ : state) {
        auto text = textfile::decode(bytes, encoding);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void encode(benchmark::State &state, Encoding encoding)
{
    const QString &text = decodedText(state.range(0) * MB);
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray bytes = textfile::encode(text, encoding);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void memcpyBaseline(benchmark::State &state)
{
    const qsizetype size = state.range(0) * MB;
    const std::vector<char> source(size, 'x');
    std::vector<char> target(size, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The same copy into memory the process has not touched before, as a decoder's fresh
// result is: where first touches of pages are slow, this is the fairer baseline.
void memcpyFreshBaseline(benchmark::State &state)
{
    const std::vector<char> source(TargetSize, 'x');
    for (auto _ : state) {
        QByteArray target(TargetSize, Qt::Uninitialized);
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TargetSize);
}

} // namespace

#define TEXTFILE_BENCHMARK(...)                                                             \
    __VA_ARGS__->Arg(100)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()

TEXTFILE_BENCHMARK(BENCHMARK(memcpyBaseline));
BENCHMARK(memcpyFreshBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, Utf8, Encoding::Utf8));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, Utf16LE, Encoding::Utf16LE));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, Utf16BE, Encoding::Utf16BE));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, SystemDefault, Encoding::SystemDefault));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, Utf8, Encoding::Utf8));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, Utf16LE, Encoding::Utf16LE));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, Utf16BE, Encoding::Utf16BE));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, SystemDefault, Encoding::SystemDefault));

int main(int argc, char **argv)
{
    // Blocks below 64 MB come from the heap and stay there between iterations; the
    // allocator's own choice would hand out fresh pages for them again and again.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
