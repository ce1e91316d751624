#include "ScreenReader.h"

// The real program as a screen reader reads it over AT-SPI.
class EndToEndScreenReader : public EndToEnd {
protected:
    // What a reader calls Memo1.
    static inline const QString Name = QStringLiteral("Text dokumentu");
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
                reader.probe(QStringList{QStringLiteral("describe"), QString::number(pid), Name} + offsets);
            if (done(seen) || clock.elapsed() > timeoutMs)
                return seen;
            QThread::msleep(200);
        }
    }

    static QString memo1Text(const QJsonObject &seen)
    {
        return seen[QStringLiteral("panel")][QStringLiteral("text")].toString();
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
                    return e[QStringLiteral("source")].toString() == Name &&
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

    // The run of equal attributes is the line's text or its line break: a reader speaks
    // a line by the runs that cover it.
    struct Line {
        const char *name;
        int offset;
        QString text;
        int start, end;
        int runStart, runEnd;
    };
    const Line lines[] = {
        {"at the start", 0, QStringLiteral("první\r\n"), 0, 7, 0, 5},
        {"inside the second line", 9, QStringLiteral("druhý řádek\r\n"), 7, 20, 7, 18},
        {"on its CR", 18, QStringLiteral("druhý řádek\r\n"), 7, 20, 18, 20},
        {"on its LF", 19, QStringLiteral("druhý řádek\r\n"), 7, 20, 18, 20},
        {"just after a CR LF", 20, QStringLiteral("třetí"), 20, 25, 20, 25},
        {"at the end of the text", 25, QStringLiteral("třetí"), 20, 25, 20, 25},
    };
    QStringList offsets;
    for (const Line &line : lines)
        offsets << QString::number(line.offset);

    const QJsonObject seen = describeWhen(offsets, [](const QJsonObject &o) {
        return o[QStringLiteral("panel")][QStringLiteral("caret")].toInt() == Lines.size();
    });
    ASSERT_FALSE(seen.contains(QStringLiteral("error"))) << json(seen);

    const QJsonArray windows = seen[QStringLiteral("windows")].toArray();
    ASSERT_EQ(windows.size(), 1) << json(seen);
    EXPECT_EQ(windows[0][QStringLiteral("role")].toString(), QStringLiteral("frame")) << json(seen);
    EXPECT_EQ(windows[0][QStringLiteral("name")].toString(), Caption) << json(seen);

    const QJsonObject memo = seen[QStringLiteral("panel")].toObject();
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
        EXPECT_EQ(answer[QStringLiteral("run_start")].toInt(), lines[i].runStart) << json(answer);
        EXPECT_EQ(answer[QStringLiteral("run_end")].toInt(), lines[i].runEnd) << json(answer);
    }
}

namespace {

bool isFrom(const QJsonObject &event, const char *type)
{
    return event[QStringLiteral("source")].toString() == QStringLiteral("Text dokumentu") &&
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
    QJsonObject seen = reader.probe({QStringLiteral("describe"), QString::number(pid), Name});
    EXPECT_EQ(memo1Text(seen), Lines) << json(seen);

    tool({QStringLiteral("key"), QStringLiteral("ctrl+shift+z")});
    const auto [inserted, insertedAt] = gather({"object:text-changed:insert"}, 2);
    EXPECT_EQ(inserted, QStringLiteral("xy")) << "redo; events:\n" << listener.log();
    EXPECT_EQ(insertedAt, end);
    seen = reader.probe({QStringLiteral("describe"), QString::number(pid), Name});
    EXPECT_EQ(memo1Text(seen), Lines + QStringLiteral("xy")) << json(seen);
}

// The three text panels are told apart by their names and descriptions.
TEST_F(EndToEndScreenReader, TextPanelsAreNamedAndDescribed)
{
    ASSERT_NO_FATAL_FAILURE(startReading());
    const QJsonObject seen = reader.probe({QStringLiteral("describe"), QString::number(pid), Name});
    ASSERT_FALSE(seen.contains(QStringLiteral("error"))) << json(seen);
    QMap<QString, QString> described;
    for (const QJsonValue &text : seen[QStringLiteral("texts")].toArray())
        described.insert(text[QStringLiteral("name")].toString(), text[QStringLiteral("description")].toString());
    const std::pair<QString, QString> panels[] = {
        {Name, QStringLiteral("Text otevřeného textového souboru, který lze upravit a uložit")},
        {QStringLiteral("Úvod a fragment programu"),
         QStringLiteral("Úvod k programu, nebo po zaškrtnutí Zobrazit fragment programu ukázka kódu posledního příkazu")},
        {QStringLiteral("Proužek ukázkového souboru"),
         QStringLiteral("Pracovní proužek s větou, kterou příkazy s textovým souborem zapíší do ukázkového souboru")},
    };
    EXPECT_EQ(described.size(), std::size(panels)) << json(seen);
    for (const auto &[name, description] : panels) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(described.contains(name)) << json(seen);
        EXPECT_EQ(described.value(name), description);
    }
}

// The caret, selection and text events a reader hears from Memo1 are those it hears from
// the toolkit's own editor for the same keys on the same text (a stock QPlainTextEdit,
// with one unit for each line break where Memo1 has two; the keys stay on the last line).
TEST_F(EndToEndScreenReader, TextEventsAreThoseOfTheToolkitsEditor)
{
    struct Step {
        const char *name;
        const char *keys; // xdotool's arguments; a modifier is held down across the key
    };
    const Step steps[] = {
        {"shift left selects a letter", "keydown shift key Left keyup shift"},
        {"shift left selects another", "keydown shift key Left keyup shift"},
        {"end drops the selection", "key End"},
        {"left with nothing selected", "key Left"},
        {"a typed letter", "key x"},
        {"shift home selects to the line's start", "keydown shift key Home keyup shift"},
        {"backspace deletes the selection", "key BackSpace"},
        {"undo", "keydown ctrl key z keyup ctrl"},
    };
    // What each step made the program say, in a form both programs share: the kind of
    // event, its offset in Memo1's units, and the text inserted (the toolkit's editor
    // reports removed text as spaces).
    auto heard = [](const QList<QJsonObject> &events, const QString &source, int shift) {
        QStringList out;
        for (const QJsonObject &e : events) {
            if (e[QStringLiteral("source")].toString() != source)
                continue;
            const QString type = e[QStringLiteral("type")].toString();
            if (type.startsWith(u"object:text-selection-changed")) {
                out << type;
                continue;
            }
            QString line = type + u' ' + QString::number(e[QStringLiteral("detail1")].toInt() + shift);
            if (type.startsWith(u"object:text-changed"))
                line += u' ' + QString::number(e[QStringLiteral("detail2")].toInt());
            if (type.startsWith(u"object:text-changed:insert"))
                line += u' ' + e[QStringLiteral("text")].toString();
            out << line;
        }
        return out;
    };
    auto run = [&](qint64 processId, const QString &source, int shift) {
        std::vector<QStringList> out;
        ScreenReader::Listener listener(reader, processId);
        waitUntilHeard(listener);
        if (HasFatalFailure())
            return out;
        tool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("key"), QStringLiteral("End"),
              QStringLiteral("keyup"), QStringLiteral("ctrl")});
        listener.drain();
        for (const Step &step : steps) {
            tool(QString::fromLatin1(step.keys).split(u' '));
            out.push_back(heard(listener.drain(), source, shift));
        }
        return out;
    };

    // The toolkit's editor: one Tab from its button to the text.
    QString plain = Lines;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QFile file(cwd.filePath(QStringLiteral("radky-lf.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(plain.toUtf8());
    file.close();
    QProcess reference;
    QProcessEnvironment environment = x->environment();
    for (const auto &[name, value] : reader.programEnvironment())
        environment.insert(name, value);
    reference.setProcessEnvironment(environment);
    reference.start(QStringLiteral(DIALOGY_REFERENCE_EDITOR), {file.fileName(), Name, QString()});
    ASSERT_TRUE(reference.waitForStarted(5000));
    // On a machine busy with other tests its window was once not shown within the
    // usual 15 s.
    const auto window = x->waitForWindow(QStringLiteral("^Dialog - reference$"), 45000);
    ASSERT_TRUE(window.has_value());
    tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window});
    tool({QStringLiteral("key"), QStringLiteral("Tab")});
    const int lineBreaks = int(Lines.count(QStringLiteral("\r\n")));
    const std::vector<QStringList> want = run(reference.processId(), Name, lineBreaks);
    reference.kill();
    reference.waitForFinished(3000);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_NO_FATAL_FAILURE(startReading());
    clickBelowMemo1Text();
    const std::vector<QStringList> got = run(pid, Name, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(got[i], want[i]) << "the program: " << got[i].join(QStringLiteral("; ")).toStdString()
                                   << "\nthe toolkit's editor: " << want[i].join(QStringLiteral("; ")).toStdString();
    }
    // The selection was heard to change, and to go.
    EXPECT_TRUE(got[0].contains(QStringLiteral("object:text-selection-changed"))) << got[0].join(u';').toStdString();
    EXPECT_TRUE(got[2].contains(QStringLiteral("object:text-selection-changed"))) << got[2].join(u';').toStdString();
}
