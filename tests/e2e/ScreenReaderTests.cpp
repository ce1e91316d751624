#include "ScreenReader.h"

// The real program as a screen reader reads it over AT-SPI.
class EndToEndScreenReader : public EndToEnd {
protected:
    // Three lines ending in CR LF but the last; 25 characters, saved in windows-1250.
    static inline const QString Lines = QStringLiteral("první\r\ndruhý řádek\r\ntřetí");
    static inline const QByteArray LinesBytes = "prvn\xED\r\ndruh\xFD \xF8\xE1" "dek\r\nt\xF8" "et\xED";

    ScreenReader reader;
    qint64 pid = 0;

    void SetUp() override
    {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        REQUIRE_SCREEN_READER_TOOLS();
        const QString failure = reader.start(x->environment());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        QFile f(cwd.filePath(QStringLiteral("radky.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(LinesBytes);
    }

    void TearDown() override
    {
        EndToEnd::TearDown();
        reader.stop();
    }

    // The program with radky.txt opened into Memo1 from the command line, once the reader
    // sees the text there.
    void startReading()
    {
        start(QStringLiteral(DIALOGY_EXE), reader.programEnvironment(), {QStringLiteral("radky.txt")});
        pid = program.processId();
        const QJsonObject seen = describeWhen({}, [](const QJsonObject &o) { return memo1Text(o) == Lines; });
        ASSERT_EQ(memo1Text(seen), Lines) << json(seen);
    }

    // What the reader sees, asked again until `done` holds or timeoutMs has passed: the
    // program opens, paints and moves the caret in its own time.
    QJsonObject describeWhen(const QStringList &offsets, const std::function<bool(const QJsonObject &)> &done,
                             int timeoutMs = 10000) const
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const QJsonObject seen =
                reader.probe(QStringList{QStringLiteral("describe"), QString::number(pid)} + offsets);
            if (done(seen) || clock.elapsed() > timeoutMs)
                return seen;
            QThread::msleep(200);
        }
    }

    static QString memo1Text(const QJsonObject &seen)
    {
        return seen[QStringLiteral("memo1")][QStringLiteral("text")].toString();
    }

    void tool(const QStringList &arguments)
    {
        x->xdotool(arguments);
        QThread::msleep(150);
    }

    // Memo1 takes the keyboard with its caret at the end of its text: a click below it.
    void clickBelowMemo1Text()
    {
        tool({QStringLiteral("mousemove"), QString::number(frame.x() + 150), QString::number(frame.y() + 400),
              QStringLiteral("click"), QStringLiteral("1")});
    }

    // The program sends only the events a reader has asked for, and hears of a new listener
    // in its own time: a caret step there and back has to reach the listener first.
    void waitUntilHeard(ScreenReader::Listener &listener)
    {
        ASSERT_TRUE(listener.waitUntilReady()) << listener.log();
        for (int attempt = 0; attempt < 10; ++attempt) {
            tool({QStringLiteral("key"), QStringLiteral("Left")});
            tool({QStringLiteral("key"), QStringLiteral("Right")});
            const bool heard = listener.waitFor(
                [](const QJsonObject &e) {
                    return e[QStringLiteral("source")].toString() == u"Memo1" &&
                           e[QStringLiteral("type")].toString() == u"object:text-caret-moved";
                },
                1000);
            if (heard)
                return;
        }
        FAIL() << "the reader never heard a caret move; events:\n" << listener.log();
    }

    static std::string json(const QJsonObject &o)
    {
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    }
};

TEST_F(EndToEndScreenReader, WindowIsAFrameNamedByItsCaptionAndMemo1ReadsItsText)
{
    ASSERT_NO_FATAL_FAILURE(startReading());
    clickBelowMemo1Text();

    struct Line {
        const char *name;
        int offset;
        QString text;
        int start, end;
    };
    const Line lines[] = {
        {"at the start", 0, QStringLiteral("první\r\n"), 0, 7},
        {"inside the second line", 9, QStringLiteral("druhý řádek\r\n"), 7, 20},
        {"on its CR", 18, QStringLiteral("druhý řádek\r\n"), 7, 20},
        {"on its LF", 19, QStringLiteral("druhý řádek\r\n"), 7, 20},
        {"just after a CR LF", 20, QStringLiteral("třetí"), 20, 25},
        {"at the end of the text", 25, QStringLiteral("třetí"), 20, 25},
    };
    QStringList offsets;
    for (const Line &line : lines)
        offsets << QString::number(line.offset);

    const QJsonObject seen = describeWhen(offsets, [](const QJsonObject &o) {
        return o[QStringLiteral("memo1")][QStringLiteral("caret")].toInt() == Lines.size();
    });
    ASSERT_FALSE(seen.contains(QStringLiteral("error"))) << json(seen);

    const QJsonArray windows = seen[QStringLiteral("windows")].toArray();
    ASSERT_EQ(windows.size(), 1) << json(seen);
    EXPECT_EQ(windows[0][QStringLiteral("role")].toString(), QStringLiteral("frame")) << json(seen);
    EXPECT_EQ(windows[0][QStringLiteral("name")].toString(), Caption) << json(seen);

    const QJsonObject memo = seen[QStringLiteral("memo1")].toObject();
    EXPECT_EQ(memo[QStringLiteral("role")].toString(), QStringLiteral("text")) << json(seen);
    EXPECT_EQ(memo[QStringLiteral("text")].toString(), Lines) << json(seen);
    EXPECT_EQ(memo[QStringLiteral("characters")].toInt(), Lines.size()) << json(seen);
    EXPECT_EQ(memo[QStringLiteral("caret")].toInt(), Lines.size()) << json(seen);

    const QJsonArray answers = memo[QStringLiteral("lines")].toArray();
    ASSERT_EQ(answers.size(), std::size(lines)) << json(seen);
    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i].name);
        const QJsonObject answer = answers[int(i)].toObject();
        EXPECT_EQ(answer[QStringLiteral("text")].toString(), lines[i].text) << json(answer);
        EXPECT_EQ(answer[QStringLiteral("start")].toInt(), lines[i].start);
        EXPECT_EQ(answer[QStringLiteral("end")].toInt(), lines[i].end);
    }
}

namespace {

bool isFrom(const QJsonObject &event, const char *type)
{
    return event[QStringLiteral("source")].toString() == u"Memo1" &&
           event[QStringLiteral("type")].toString().startsWith(QLatin1StringView(type));
}

} // namespace

TEST_F(EndToEndScreenReader, TypedTextIsAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(startReading());
    clickBelowMemo1Text();
    ScreenReader::Listener listener(reader, pid);
    ASSERT_NO_FATAL_FAILURE(waitUntilHeard(listener));

    tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("xy")});
    const int end = int(Lines.size());
    for (const auto &[text, offset] : {std::pair{QStringLiteral("x"), end}, std::pair{QStringLiteral("y"), end + 1}}) {
        const bool seen = listener.waitFor([&](const QJsonObject &e) {
            return isFrom(e, "object:text-changed:insert") && e[QStringLiteral("text")].toString() == text &&
                   e[QStringLiteral("detail1")].toInt() == offset;
        });
        EXPECT_TRUE(seen) << "no insert of " << text.toStdString() << " at " << offset << "; events:\n"
                          << listener.log();
    }
}

// Undo takes the typed text away again and redo brings it back; a reader's copy of the
// text must follow both.
TEST_F(EndToEndScreenReader, UndoAndRedoAreAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(startReading());
    clickBelowMemo1Text();
    tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("xy")});
    ScreenReader::Listener listener(reader, pid);
    ASSERT_NO_FATAL_FAILURE(waitUntilHeard(listener));
    const int end = int(Lines.size());

    // The text each kind of event carries from Memo1, gathered until it reaches the size
    // looked for; events may come a character or a run at a time.
    auto gather = [&](std::initializer_list<const char *> types, qsizetype size) {
        QString text;
        int first = -1;
        listener.waitFor([&](const QJsonObject &e) {
            for (const char *type : types) {
                if (isFrom(e, type)) {
                    if (first < 0)
                        first = e[QStringLiteral("detail1")].toInt();
                    text += e[QStringLiteral("text")].toString();
                }
            }
            return text.size() >= size;
        });
        return std::pair{text, first};
    };

    tool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
    const auto [removed, removedAt] = gather({"object:text-changed:delete", "object:text-changed:remove"}, 2);
    EXPECT_EQ(removed, QStringLiteral("xy")) << "undo; events:\n" << listener.log();
    EXPECT_EQ(removedAt, end);
    QJsonObject seen = reader.probe({QStringLiteral("describe"), QString::number(pid)});
    EXPECT_EQ(memo1Text(seen), Lines) << json(seen);

    tool({QStringLiteral("key"), QStringLiteral("ctrl+shift+z")});
    const auto [inserted, insertedAt] = gather({"object:text-changed:insert"}, 2);
    EXPECT_EQ(inserted, QStringLiteral("xy")) << "redo; events:\n" << listener.log();
    EXPECT_EQ(insertedAt, end);
    seen = reader.probe({QStringLiteral("describe"), QString::number(pid)});
    EXPECT_EQ(memo1Text(seen), Lines + QStringLiteral("xy")) << json(seen);
}
