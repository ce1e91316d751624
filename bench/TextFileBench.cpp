// Decoding and encoding of text in each encoding, against memcpy of as many bytes, and
// strict UTF-8 decoding against ICU's u_strFromUTF8. Bytes per second count the encoded
// bytes on both sides. The argument is the size in MB:
//
//  - 100 MB: every result lives in memory fresh from the system, as a big file's text
//    does. The decoder asks for huge pages under such a buffer; memcpy/fresh copies into
//    a fresh buffer advised the same way, so both pay the same first-touch costs per
//    page. memcpy/fresh4k is the same copy without the advice, for comparison.
//  - 4 MB: results reuse memory the allocator keeps (see main), and memcpy/reused copies
//    into one buffer allocated before timing; this shows the conversion alone.
//
// The read/ cases read 100 MB files from the page cache as the text panel does: with a
// preamble the encoding is known; without one the bytes choose between UTF-8 and
// windows-1250 in the same pass (windows-1250 at its first Czech letter, ASCII and UTF-8
// at the end).
//
// The ratios printed at the end are speeds: 0.5 means half as fast as the baseline.
#include "bench/Ratios.h"
#include "textfile/Detail.h"
#include "textfile/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>

namespace {

using textfile::Encoding;

constexpr qsizetype MB = 1'000'000;
constexpr int Big = 100;
constexpr int Small = 4;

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

// The advice the text file code gives under big buffers it is about to fill.
using textfile::detail::adviseHugePages;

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

// ICU's strict UTF-8 to UTF-16 conversion of the same bytes, into a result allocated
// and advised as the decoder's own (no line-break work: ICU leaves them alone).
void icuFromUtf8(benchmark::State &state)
{
    const QByteArray &bytes = body(Encoding::Utf8, state.range(0) * MB);
    for (auto _ : state) {
        QString text(bytes.size(), Qt::Uninitialized);
        adviseHugePages(text.data(), text.size() * qsizetype(sizeof(char16_t)));
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8(reinterpret_cast<UChar *>(text.data()), int32_t(text.size()), &length,
                      bytes.constData(), int32_t(bytes.size()), &status);
        if (U_FAILURE(status)) {
            state.SkipWithError(u_errorName(status));
            break;
        }
        text.truncate(length);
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

// Copies into one target allocated (and touched) before timing.
void memcpyReused(benchmark::State &state)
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

// Copies into a target allocated afresh each time, as a decoder's result is; with
// advise, the target gets the decoder's huge-page advice.
void memcpyFresh(benchmark::State &state, bool advise)
{
    const qsizetype size = state.range(0) * MB;
    const std::vector<char> source(size, 'x');
    for (auto _ : state) {
        QByteArray target(size, Qt::Uninitialized);
        if (advise)
            adviseHugePages(target.data(), target.size());
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The file for a read/ case: the body in bodyEncoding, behind the preamble of
// fileEncoding; ASCII instead of Czech prose when ascii.
QString fileFor(Encoding bodyEncoding, Encoding fileEncoding, bool ascii)
{
    static QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("%1-%2-%3.txt")
                                             .arg(int(bodyEncoding))
                                             .arg(int(fileEncoding))
                                             .arg(ascii));
    if (!QFileInfo::exists(name)) {
        QByteArray bytes = textfile::preamble(fileEncoding).toByteArray();
        if (ascii) {
            const QByteArray line = "Plain ASCII text, as configuration files and source code are: 0123456789.\n";
            while (bytes.size() + line.size() <= Big * MB)
                bytes += line;
        } else {
            bytes += body(bodyEncoding, Big * MB);
        }
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    return name;
}

void read(benchmark::State &state, Encoding bodyEncoding, Encoding fileEncoding, bool ascii, Encoding want)
{
    const QString name = fileFor(bodyEncoding, fileEncoding, ascii);
    qint64 bytes = QFileInfo(name).size();
    for (auto _ : state) {
        auto decoded = textfile::readTextFile(name);
        if (!decoded || decoded->encoding != want) {
            state.SkipWithError("not read as expected");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

const char *const EncodingNames[] = {"SystemDefault", "Utf8", "Utf16LE", "Utf16BE"};

std::string name(const std::string &base, int size)
{
    return base + "/" + std::to_string(size) + "/real_time";
}

} // namespace

#define TEXTFILE_BENCHMARK(...)                                                             \
    __VA_ARGS__->Arg(Big)->Arg(Small)->Unit(benchmark::kMillisecond)->UseRealTime()

TEXTFILE_BENCHMARK(BENCHMARK(memcpyReused)->Name("memcpy/reused"));
BENCHMARK_CAPTURE(memcpyFresh, fresh, true)->Name("memcpy/fresh")->Arg(Big)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(memcpyFresh, fresh4k, false)->Name("memcpy/fresh4k")->Arg(Big)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, SystemDefault, Encoding::SystemDefault));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, Utf8, Encoding::Utf8));
TEXTFILE_BENCHMARK(BENCHMARK(icuFromUtf8)->Name("icu_u_strFromUTF8"));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, Utf16LE, Encoding::Utf16LE));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(decode, Utf16BE, Encoding::Utf16BE));
#define READ_BENCHMARK(name, ...)                                                           \
    BENCHMARK_CAPTURE(read, name, __VA_ARGS__)->Arg(Big)->Unit(benchmark::kMillisecond)->UseRealTime()
READ_BENCHMARK(Utf8Preamble, Encoding::Utf8, Encoding::Utf8, false, Encoding::Utf8);
READ_BENCHMARK(Utf8NoPreamble, Encoding::Utf8, Encoding::SystemDefault, false, Encoding::Utf8NoPreamble);
READ_BENCHMARK(Cp1250, Encoding::SystemDefault, Encoding::SystemDefault, false, Encoding::SystemDefault);
READ_BENCHMARK(AsciiUtf8Preamble, Encoding::Utf8, Encoding::Utf8, true, Encoding::Utf8);
READ_BENCHMARK(AsciiNoPreamble, Encoding::SystemDefault, Encoding::SystemDefault, true, Encoding::SystemDefault);
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, SystemDefault, Encoding::SystemDefault));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, Utf8, Encoding::Utf8));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, Utf16LE, Encoding::Utf16LE));
TEXTFILE_BENCHMARK(BENCHMARK_CAPTURE(encode, Utf16BE, Encoding::Utf16BE));

int main(int argc, char **argv)
{
    // Blocks up to 32 MB (the most glibc allows here) come from the heap and stay there
    // between iterations: the 4 MB cases reuse memory. Bigger ones are fresh mappings.
    if (!mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) || !mallopt(M_TRIM_THRESHOLD, 1 << 30)) {
        std::fprintf(stderr, "mallopt refused the thresholds\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nSpeed against memcpy of as many bytes (1.0 = as fast):\n");
    for (const char *encoding : EncodingNames) {
        for (const char *direction : {"decode", "encode"}) {
            const std::string base = std::string(direction) + "/" + encoding;
            reporter.printRatio((base + ", 100 MB fresh").c_str(), name(base, Big),
                                name("memcpy/fresh", Big), true);
            reporter.printRatio((base + ", 4 MB reused").c_str(), name(base, Small),
                                name("memcpy/reused", Small), true);
        }
    }
    std::printf("\nReading 100 MB without a preamble against the same text behind a UTF-8 preamble\n"
                "(the bytes choose the encoding in the same pass; 1.0 = as fast):\n");
    reporter.printRatio("read/Utf8NoPreamble vs read/Utf8Preamble", name("read/Utf8NoPreamble", Big),
                        name("read/Utf8Preamble", Big), true);
    reporter.printRatio("read/AsciiNoPreamble vs read/AsciiUtf8Preamble", name("read/AsciiNoPreamble", Big),
                        name("read/AsciiUtf8Preamble", Big), true);
    std::printf("\nStrict UTF-8 speed against ICU u_strFromUTF8 (above 1.0 = faster):\n");
    for (int size : {Big, Small}) {
        reporter.printRatio(size == Big ? "decode/Utf8 vs ICU, 100 MB fresh"
                                        : "decode/Utf8 vs ICU, 4 MB reused",
                            name("decode/Utf8", size), name("icu_u_strFromUTF8", size), true);
    }
    return 0;
}
