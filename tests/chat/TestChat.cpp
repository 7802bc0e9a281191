/*
 * Tests the meeting chat at three levels: the prompt built from a meeting and its chat history,
 * the reader that turns streamed server-sent event lines into text fragments, and
 * MeetingChatService end to end against fake, scripted and TLS HTTP servers. init gives each test
 * function its own Settings file. Service tests go through Fixture, which wires a service to
 * made-up credentials, a FakeScheduler deadline and a ModelContextBox whose saves are counted. A
 * typical test asks a question, waits until isAnswering turns false, then checks the error text,
 * the streamed texts, what the meeting stores and what the server received.
 */
#include "chat/ChatModel.h"
#include "chat/ChatStreamReader.h"
#include "chat/MeetingChatPrompt.h"
#include "chat/MeetingChatService.h"
#include "network/ReplyLimiter.h"
#include "platform/Settings.h"
#include "storage/ChatMessage.h"
#include "storage/Meeting.h"
#include "storage/TranscriptSegment.h"
#include "support/FakeHttpServer.h"
#include "support/FakeScheduler.h"
#include "support/ProviderAnswers.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The only route the fake servers register and the TLS server serves; every service request in
// these tests is a POST to it.
const QByteArray kPath = "/v1/chat/completions";

using ProviderAnswers::streamed;
using ProviderAnswers::streamEvent;

// A missing file stops the whole run with qFatal instead of failing one comparison. The content is
// decoded as UTF-8 so that Vietnamese golden text compares equal to the QString prompt.
QString golden(const QString& name)
{
    QFile file(QStringLiteral(QUILLET_TEST_DATA_DIR "/chat/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Returns a heap segment for Meeting::appendSegment; the helper keeps no pointer to it.
TranscriptSegment* segment(const QString& text, const Speaker& speaker, double at)
{
    return new TranscriptSegment(text, speaker, at);
}

} // namespace

// QtTest runs each private slot as a test in declaration order and calls init before each one; a
// slot named x_data supplies the rows that QFETCH reads in x.
class TestChat final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void systemPromptMatchesGoldenText();
    void historyKeepsTheLastEightTurns();
    void streamReader_data();
    void streamReader();

    void withoutCredentialsNothingIsStored();
    void answerStreamsAndIsStored();
    void streamedReplies_data();
    void streamedReplies();
    void failures_data();
    void failures();
    void endlessLinesAreRefused_data();
    void endlessLinesAreRefused();
    void endlessAnswerStopsAtTheCap();
    void tricklingServerIsGivenUp_data();
    void tricklingServerIsGivenUp();
    void cancelThenAskAgainShowsOnlyTheSecondAnswer();
    void answersArriveOverTls();

private:
    // Defined after the stream reader tests, since only the service tests use it.
    struct Fixture;

    // One directory for the object's lifetime; every test's settings file is created inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
};

void TestChat::init()
{
    // The file name carries the test function's name, so a value one test writes, such as
    // chatModel, is never read by another.
    m_settings = std::make_unique<Settings>(
        m_dir.filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentTestFunction())));
}

void TestChat::systemPromptMatchesGoldenText()
{
    Meeting full(QStringLiteral("Kế hoạch quý 3"), QDateTime::currentDateTimeUtc());
    // The empty name between two real ones lets the golden text fix how blank attendees are
    // treated.
    full.setAttendeeNames({ QStringLiteral("Nguyễn Văn An"), QString(), QStringLiteral("Trần Thị Bích") });
    full.setOrganizer(QStringLiteral("Nguyễn Văn An"));
    // Notes padded with blank lines and spaces; the golden text fixes how that padding shows in
    // the prompt.
    full.setUserNotes(QStringLiteral("\n  chốt ngân sách trước thứ Sáu \n\n"));
    full.setIsRecording(true);
    // Stored out of time order: the transcript follows the timestamps.
    full.appendSegment(segment(QStringLiteral("Đồng ý, chốt trước thứ Sáu nhé."), Speaker::them(), 5));
    full.appendSegment(segment(QStringLiteral("Chào mọi người,"), Speaker::me(), 0));
    full.appendSegment(segment(QStringLiteral("hôm nay bàn ngân sách."), Speaker::me(), 2));
    QCOMPARE(MeetingChatPrompt::system(full), golden(QStringLiteral("system-full.txt")));

    // Default title, only blank attendees and organizer, whitespace-only notes and no segments:
    // the smallest prompt the builder makes.
    Meeting unnamed(QStringLiteral("New Meeting"), QDateTime::currentDateTimeUtc());
    unnamed.setAttendeeNames({ QString(), QString() });
    unnamed.setOrganizer(QString());
    unnamed.setUserNotes(QStringLiteral(" \n "));
    QCOMPARE(MeetingChatPrompt::system(unnamed), golden(QStringLiteral("system-minimal.txt")));
}

void TestChat::historyKeepsTheLastEightTurns()
{
    Meeting meeting(QStringLiteral("Sync"), QDateTime::currentDateTimeUtc());
    QList<ChatMessage*> history;
    for (int i = 0; i < 20; ++i) {
        // Even numbers are user turns and odd ones assistant turns, so message i has the text i.
        auto* message = new ChatMessage(i % 2 ? ChatRole::Assistant : ChatRole::User, QString::number(i), std::nullopt);
        meeting.appendChatMessage(message);
        history << message;
    }
    // Message 15 lands at index 4 of the output (12 at 1, 13 at 2, 14 at 3), where it is checked
    // to go out with role user.
    history.at(15)->setRoleRaw(QStringLiteral("Assistant")); // not exactly "assistant": sent as the user's

    const QList<ChatCompletions::Message> messages = MeetingChatPrompt::build(QStringLiteral("q?"), meeting, history);
    // System prompt, the last eight of the 20 turns (12 through 19) and the new question: 1 + 8 +
    // 1 = 10.
    QCOMPARE(messages.size(), 10);
    QCOMPARE(messages.first().role, QStringLiteral("system"));
    QCOMPARE(messages.at(1), (ChatCompletions::Message { QStringLiteral("user"), QStringLiteral("12") }));
    QCOMPARE(messages.at(2), (ChatCompletions::Message { QStringLiteral("assistant"), QStringLiteral("13") }));
    QCOMPARE(messages.at(4), (ChatCompletions::Message { QStringLiteral("user"), QStringLiteral("15") }));
    QCOMPARE(messages.at(8), (ChatCompletions::Message { QStringLiteral("assistant"), QStringLiteral("19") }));
    QCOMPARE(messages.last(), (ChatCompletions::Message { QStringLiteral("user"), QStringLiteral("q?") }));

    // With no history, only the system prompt and the question are sent.
    QCOMPARE(MeetingChatPrompt::build(QStringLiteral("q?"), meeting, {}).size(), 2);
}

void TestChat::streamReader_data()
{
    // Fragments are collected across every feed, plus finish when no step reported done; done and
    // tooLong are true if any step set them.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("fragments");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("tooLong");

    const QByteArray vietnamese = streamEvent(QStringLiteral("Tiếng Việt"));
    QList<QByteArray> bytes;
    // Each byte of the event and of the done line is fed alone, so the reader must join partial
    // lines and the bytes of a character before it decodes any text.
    for (char c : vietnamese + "data: [DONE]\n")
        bytes << QByteArray(1, c);
    QTest::newRow("one byte at a time") << bytes << QStringList { "Tiếng Việt" } << true << false;
    // No space after the colon, a tab before the JSON and a space after it still parse. Without a
    // done line the row expects done false.
    QTest::newRow("no blank after colon, tabs around")
        << QList<QByteArray> { "data:\t{\"choices\":[{\"delta\":{\"content\":\"b\"}}]} \n" } << QStringList { "b" }
        << false << false;
    // Comment lines, other fields, an upper-case DATA, text that is not JSON, a JSON array, an
    // object without choices, empty choices and empty or null content all give nothing; only the
    // last event yields a fragment.
    QTest::newRow("other lines and bad data skipped")
        << QList<QByteArray> { ": keep-alive\nevent: delta\nid: 4\nDATA: {}\n", "data: not json\ndata: [1,2]\n",
               "data: {\"object\":\"chunk\"}\ndata: {\"choices\":[]}\n",
               "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n",
               "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n", streamEvent("kept") }
        << QStringList { "kept" } << false << false;
    // With no line break the line is complete only when finish is called, which streamReader does
    // because done never came.
    QTest::newRow("last line without a line break")
        << QList<QByteArray> { "data: {\"choices\":[{\"delta\":{\"content\":\"end\"}}]}" } << QStringList { "end" }
        << false << false;

    // A line of exactly the limit, line break aside, arrives in small pieces and is read whole.
    const QString longText(
        int(ChatStreamReader::kMaxLineBytes - streamEvent(QStringLiteral("")).size() + 2), QLatin1Char('y'));
    // The empty event's size minus its two trailing breaks is the line framing, so framing plus
    // longText is exactly kMaxLineBytes.
    const QByteArray longEvent = streamEvent(longText);
    QList<QByteArray> pieces;
    // 4096-byte pieces make the one line span many feeds.
    for (qsizetype at = 0; at < longEvent.size(); at += 4096)
        pieces << longEvent.mid(at, 4096);
    QTest::newRow("line at the limit") << pieces << QStringList { longText } << false << false;
    // "data: " is 6 bytes and the filler kMaxLineBytes - 5, so the line is one byte over. "before"
    // still comes out, the long line sets tooLong, and "after" is expected to yield nothing.
    QTest::newRow("line over the limit") << QList<QByteArray> { streamEvent("before"),
        "data: ", QByteArray(ChatStreamReader::kMaxLineBytes - 5, 'x'), streamEvent("after") }
                                         << QStringList { "before" } << false << true;
}

void TestChat::streamReader()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, fragments);
    QFETCH(bool, done);
    QFETCH(bool, tooLong);
    ChatStreamReader reader;
    QStringList seen;
    bool sawDone = false;
    bool sawTooLong = false;
    for (const QByteArray& chunk : chunks) {
        const ChatStreamReader::Step step = reader.feed(chunk);
        seen << step.fragments;
        sawDone = sawDone || step.done;
        sawTooLong = sawTooLong || step.tooLong;
    }
    // finish flushes a last line without a break; after a done step it is skipped, so text
    // following the done line is never collected.
    if (!sawDone)
        seen << reader.finish().fragments;
    QCOMPARE(seen, fragments);
    QCOMPARE(sawDone, done);
    QCOMPARE(sawTooLong, tooLong);
}

// Members are built in declaration order, so scheduler exists before service receives it, and
// service is destroyed first.
struct TestChat::Fixture
{
    // recordTexts: keep every streamed text (not for answers of megabytes).
    explicit Fixture(Settings& settings, std::optional<QUrl> baseUrl, bool recordTexts = true,
        ModelCredentials::Kind credential = ModelCredentials::Kind::ownKey)
        : meeting(QStringLiteral("Budget"), QDateTime::currentDateTimeUtc())
        , service(
              [baseUrl, credential]() -> std::optional<ModelCredentials> {
                  // No base URL stands for having no credentials at all; the service then refuses
                  // to ask.
                  if (!baseUrl)
                      return std::nullopt;
                  // The token "tq-chat" is what answerStreamsAndIsStored expects in the bearer
                  // header.
                  return ModelCredentials { *baseUrl, QStringLiteral("tq-chat"), credential };
              },
              settings, scheduler)
    {
        // Counting saves lets tests check that the question and the answer are each saved once,
        // and that failures save nothing more.
        box.save = [this] { ++saves; };
        // With recording off, the handler never copies the streaming answer on each change, which
        // matters for the huge answer test.
        if (recordTexts) {
            QObject::connect(&service, &MeetingChatService::streamingAnswerChanged,
                [this] { streamedTexts << service.streamingAnswer(); });
        }
    }

    QList<QPair<QString, std::optional<QString>>> stored() const
    {
        QList<QPair<QString, std::optional<QString>>> list;
        for (const ChatMessage* message : meeting.sortedChatMessages())
            list.append({ message->roleRaw() + QLatin1Char(':') + message->text(), message->modelId() });
        return list;
    }

    FakeScheduler scheduler; // the answer's deadline: it passes only when a test says so
    Meeting meeting;
    MeetingChatService service;
    ModelContextBox box;
    int saves = 0;
    QStringList streamedTexts;
};

void TestChat::withoutCredentialsNothingIsStored()
{
    Fixture fixture(*m_settings, std::nullopt);
    // Without credentials the ask ends at once: an error, no request, no stored question and no
    // save.
    fixture.service.ask(QStringLiteral("What was decided?"), &fixture.meeting, fixture.box);
    QCOMPARE(fixture.service.error(),
        std::optional<QString>(
            QStringLiteral("Sign in to ask about your meetings — or add your own Tessra key in Settings")));
    QVERIFY(!fixture.service.isAnswering());
    QVERIFY(fixture.meeting.chatMessages().isEmpty());
    QCOMPARE(fixture.saves, 0);
}

void TestChat::answerStreamsAndIsStored()
{
    FakeHttpServer server;
    server.on("POST", kPath,
        streamed({ streamEvent("Hel"), streamEvent("lo ") + "data: [DONE]\n\n" + streamEvent("ignored") }));
    // The stored setting is not a known model, so the request and the stored answer fall back to
    // "fast".
    m_settings->setValue(QStringLiteral("chatModel"), QStringLiteral("model-from-last-year"));
    Fixture fixture(*m_settings, server.url());
    fixture.meeting.appendSegment(segment(QStringLiteral("We ship Friday."), Speaker::them(), 1));

    fixture.service.ask(QStringLiteral("When do we ship?"), &fixture.meeting, fixture.box);
    QVERIFY(fixture.service.isAnswering());
    // The question is stored and saved once before any reply arrives.
    QCOMPARE(fixture.stored().size(), 1); // the question is stored before the answer comes
    QCOMPARE(fixture.saves, 1);
    QTRY_VERIFY(!fixture.service.isAnswering());

    // One text per change: "Hel", then "Hello ", then an empty one when streaming ends and the
    // answer is stored.
    QCOMPARE(fixture.streamedTexts, QStringList({ "Hel", "Hello ", "" }));
    QCOMPARE(fixture.stored(),
        (QList<QPair<QString, std::optional<QString>>> {
            { "user:When do we ship?", std::nullopt }, { "assistant:Hello", QStringLiteral("fast") } }));
    QCOMPARE(fixture.saves, 2);
    QVERIFY(!fixture.service.error());

    const FakeHttpServer::Request request = server.requests().first();
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tq-chat"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
    const QJsonObject body = request.json();
    // QJsonObject keeps its keys sorted, so this compares the exact set of body fields.
    QCOMPARE(body.keys(), QStringList({ "max_tokens", "messages", "model", "stream", "temperature" }));
    QCOMPARE(body.value("model").toString(), QStringLiteral("fast"));
    QCOMPARE(body.value("stream").toBool(), true);
    QCOMPARE(body.value("max_tokens").toInt(), 1500);
    QCOMPARE(body.value("temperature").toDouble(), 0.3);
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 2);
    // The segment's speaker is them(), which the prompt labels "Speaker B" at the end of the
    // transcript section.
    QVERIFY(messages.at(0)["content"].toString().endsWith(QStringLiteral("TRANSCRIPT:\nSpeaker B: We ship Friday.")));
    QCOMPARE(messages.at(1).toObject(), (QJsonObject { { "role", "user" }, { "content", "When do we ship?" } }));
}

void TestChat::streamedReplies_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("answer"); // null: nothing stored
    const QByteArray vietnamese = streamEvent(QStringLiteral("Chốt ngày thứ Sáu."));
    // The split point is two bytes into that three-byte sequence, so one character is cut between
    // the first and second chunk.
    const qsizetype inside = vietnamese.indexOf("\xe1\xbb\x91") + 2;
    QTest::newRow("ends without done") << QList<QByteArray> { streamEvent("Done "), streamEvent("anyway") }
                                       << "Done anyway";
    // The rest of the event and the done line use CRLF breaks, which the reader must accept like
    // LF.
    QTest::newRow("vietnamese split, crlf") << QList<QByteArray> { vietnamese.left(inside),
        vietnamese.mid(inside).replace("\n", "\r\n"), "data: [DONE]\r\n\r\n" }
                                            << "Chốt ngày thứ Sáu.";
    // A whitespace-only answer stores no assistant message and reports no error.
    QTest::newRow("blank answer") << QList<QByteArray> { streamEvent(" \n"), streamEvent("\t"), "data: [DONE]\n\n" }
                                  << QString();
    // One piece means a plain reply with a Content-Length instead of chunks.
    QTest::newRow("not chunked") << QList<QByteArray> { streamEvent("whole") + "data: [DONE]\n\n" } << "whole";
}

void TestChat::streamedReplies()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, answer);
    FakeHttpServer server;
    // One chunk becomes a plain text/event-stream reply; more become a chunked stream.
    server.on("POST", kPath,
        chunks.size() == 1 ? FakeHttpServer::Reply::text(200, chunks.first(), "text/event-stream") : streamed(chunks));
    Fixture fixture(*m_settings, server.url());
    // Set after the Fixture is built and still sent, so the model is chosen when asking, not when
    // the service is made.
    m_settings->setValue(QStringLiteral("chatModel"), QStringLiteral("kimi-k2.6"));

    fixture.service.ask(QStringLiteral("Q"), &fixture.meeting, fixture.box);
    QTRY_VERIFY(!fixture.service.isAnswering());
    QVERIFY(!fixture.service.error());
    // The streaming text is cleared once the answer is stored.
    QCOMPARE(fixture.service.streamingAnswer(), QString());
    using Stored = QList<QPair<QString, std::optional<QString>>>;
    Stored expected { { "user:Q", std::nullopt } };
    if (!answer.isNull())
        expected.append({ "assistant:" + answer, QStringLiteral("kimi-k2.6") });
    QCOMPARE(fixture.stored(), expected);
    QCOMPARE(server.requests().first().json().value("model").toString(), QStringLiteral("kimi-k2.6"));
}

void TestChat::failures_data()
{
    QTest::addColumn<int>("status"); // 0: the transfer fails
    QTest::addColumn<bool>("breakMidway");
    QTest::addColumn<QString>("message"); // null: any description of the transfer error
    QTest::addColumn<ModelCredentials::Kind>("credential");
    using Kind = ModelCredentials::Kind;
    // A refusal names the credential that was refused: signing in mends no key typed in.
    QTest::newRow("401 of an own key") << 401 << false << "Tessra refused your own API key. Check the key in Settings."
                                       << Kind::ownKey;
    QTest::newRow("403 of a provider sign-in")
        << 403 << false << "Tessra refused your Tessra sign-in. Sign in again in Settings." << Kind::providerSignIn;
    // With account credentials 401 and 403 give the same message, as the next row checks.
    QTest::newRow("401 of the account") << 401 << false << "That request wasn't authorised. Try signing in again."
                                        << Kind::account;
    QTest::newRow("403 of the account") << 403 << false << "That request wasn't authorised. Try signing in again."
                                        << Kind::account;
    QTest::newRow("401 of a provider sign-in")
        << 401 << false << "Tessra refused your Tessra sign-in. Sign in again in Settings." << Kind::providerSignIn;
    QTest::newRow("402") << 402 << false << "You've used your allowance for this month." << Kind::account;
    QTest::newRow("429") << 429 << false << "Too many requests just now — try again in a moment." << Kind::ownKey;
    QTest::newRow("500") << 500 << false << "The request failed (500). Try again." << Kind::ownKey;
    // Status 0 without a break drops the connection before any reply; any non-empty error text
    // passes.
    QTest::newRow("dropped before answering") << 0 << false << QString() << Kind::ownKey;
    QTest::newRow("breaks off midway") << 0 << true << QString() << Kind::ownKey;
}

void TestChat::failures()
{
    QFETCH(int, status);
    QFETCH(bool, breakMidway);
    QFETCH(QString, message);
    QFETCH(ModelCredentials::Kind, credential);
    FakeHttpServer server;
    // A streamed reply that breaks after its one chunk; rows that do not break midway replace it
    // with an error status or a dropped connection.
    FakeHttpServer::Reply reply = streamed({ streamEvent(QStringLiteral("partial ")) });
    reply.breakAfterChunks = true;
    if (!breakMidway)
        reply = status ? FakeHttpServer::Reply::json(status, "{\"error\":\"no\"}") : FakeHttpServer::Reply::dropped();
    server.on("POST", kPath, reply);
    Fixture fixture(*m_settings, server.url(), true, credential);

    fixture.service.ask(QStringLiteral("Q"), &fixture.meeting, fixture.box);
    QTRY_VERIFY(!fixture.service.isAnswering());
    QVERIFY(fixture.service.error());
    if (message.isNull())
        QVERIFY2(!fixture.service.error()->isEmpty(), "a transfer error is described");
    else
        QCOMPARE(*fixture.service.error(), message);
    // The partial text received before the break is discarded, not shown or stored.
    QCOMPARE(fixture.service.streamingAnswer(), QString());
    // Only the question remains, saved once.
    QCOMPARE(fixture.stored().size(), 1); // the question stays, without an answer
    QCOMPARE(fixture.saves, 1);
}

// A line that never ends, in the framing of a chunked reply or in the events it carries.
void TestChat::endlessLinesAreRefused_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("filler");
    const QByteArray chunked
        = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each filler extends a line that never ends: the chunk size after "1", the trailer header's
    // value, or the event's data.
    QTest::newRow("chunk size") << chunked + "1" << QByteArray("0");
    QTest::newRow("trailer") << chunked + "0\r\nX-Trace: " << QByteArray("a");
    QTest::newRow("event") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\ndata: ") << QByteArray("x");
}

void TestChat::endlessLinesAreRefused()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, filler);
    ScriptedHttpServer server({ opening, filler });
    Fixture fixture(*m_settings, server.url());
    fixture.service.ask(QStringLiteral("Q"), &fixture.meeting, fixture.box);
    // Reaching the size limit means streaming that many bytes, so the wait allows 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.service.isAnswering(), 20000);
    // All three rows end in the same too-large error.
    QCOMPARE(fixture.service.errorText(), RequestLimits::tooLargeText());
}

// An answer that never ends is stopped at the size limit; nothing of it is stored.
void TestChat::endlessAnswerStopsAtTheCap()
{
    ScriptedHttpServer server({ "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n",
        streamEvent(QStringLiteral("and then ").repeated(20)) });
    // Texts are not recorded here: each change would copy an answer close to the size cap.
    Fixture fixture(*m_settings, server.url(), false);
    qsizetype longest = 0;
    // Tracks the longest answer shown, to prove text appeared while streaming and not only at the
    // end.
    QObject::connect(&fixture.service, &MeetingChatService::streamingAnswerChanged,
        [&] { longest = std::max(longest, fixture.service.streamingAnswer().size()); });
    fixture.service.ask(QStringLiteral("Q"), &fixture.meeting, fixture.box);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.service.isAnswering(), 120000);
    QCOMPARE(fixture.service.errorText(), RequestLimits::tooLargeText());
    QCOMPARE(fixture.service.streamingAnswer(), QString());
    QCOMPARE(fixture.stored().size(), 1);
    // It streamed up to the limit before it stopped.
    QVERIFY(server.mostWritten() >= MeetingChatService::kMaxAnswerBytes);
    // More than half the cap was shown before the answer was thrown away.
    QVERIFY(longest > MeetingChatService::kMaxAnswerBytes / 2);
}

// A server that sends its head or its answer a byte now and then is never silent for the idle
// limit. The chat gives up on it when a summary would, keeps what came saying that it stopped
// there (nothing to keep: says why), and can be asked again.
void TestChat::tricklingServerIsGivenUp_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<QString>("kept"); // null: no answer is stored
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    // Only a status line, then single bytes: the head never ends, so nothing is kept and the error
    // says why.
    QTest::newRow("head") << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X") << QString();
    // After a full head and one event, the filler is comment lines that the reader skips, so the
    // shown text stays "We ship Friday ".
    QTest::newRow("answer") << head + streamEvent(QStringLiteral("We ship Friday ")) << QByteArray(": wait\n")
                            << QStringLiteral("We ship Friday");
}

void TestChat::tricklingServerIsGivenUp()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, filler);
    QFETCH(QString, kept);
    // The 5 ms value paces the filler so the server is never silent for the idle limit.
    ScriptedHttpServer server({ opening, filler, std::chrono::milliseconds(5) });
    Fixture fixture(*m_settings, server.url());
    fixture.service.ask(QStringLiteral("When?"), &fixture.meeting, fixture.box);
    // The request must have arrived before the fake clock moves, or the deadline would pass before
    // any transfer began.
    QTRY_COMPARE(server.requestCount(), 1);
    if (!kept.isNull())
        QTRY_COMPARE(fixture.service.streamingAnswer(), kept + QLatin1Char(' '));

    // Advancing the fake scheduler by the full timeout fires the deadline in this call, so
    // isAnswering is checked without waiting.
    fixture.scheduler.advance(ChatCompletions::kTimeout);
    QVERIFY(!fixture.service.isAnswering());
    // When text was kept there is no error; the note in the stored answer says it stopped.
    QCOMPARE(fixture.service.errorText(),
        kept.isNull() ? QStringLiteral("The answer took too long and was stopped. Try again.") : QString());
    QList<QPair<QString, std::optional<QString>>> expected { { "user:When?", std::nullopt } };
    if (!kept.isNull()) {
        // The kept text is stored trimmed with the stop note appended and the model that answered.
        expected.append({ "assistant:" + kept + "\n\n*The answer stopped here: it took too long to come.*",
            QStringLiteral("fast") });
    }
    QCOMPARE(fixture.stored(), expected);
    if (!kept.isNull()) {
        const QString answer = fixture.meeting.sortedChatMessages().last()->text();
        QVERIFY(MeetingChatService::isCutShort(answer));
        QCOMPARE(MeetingChatService::withoutStoppedNote(answer), kept);
        // As a file edited by hand may give it back.
        QVERIFY(MeetingChatService::isCutShort(answer + "\n\n"));
        QCOMPARE(MeetingChatService::withoutStoppedNote(answer + "\n"), kept);
    }

    // After giving up, a new question reaches the server as a second request.
    fixture.service.ask(QStringLiteral("When, again?"), &fixture.meeting, fixture.box);
    QTRY_COMPARE(server.requestCount(), 2);
}

void TestChat::cancelThenAskAgainShowsOnlyTheSecondAnswer()
{
    FakeHttpServer server;
    // The answer depends on the last message sent, so the stored text shows which request it came
    // from.
    server.on("POST", kPath, [](const FakeHttpServer::Request& request) {
        const QString question = request.json().value("messages").toArray().last()["content"].toString();
        return streamed({ streamEvent(question == "first?" ? "ANSWER ONE" : "ANSWER TWO"), "data: [DONE]\n\n" });
    });
    // Held requests get no reply until release, which lets the test cancel while one is pending.
    server.hold("POST", kPath);
    Fixture fixture(*m_settings, server.url());

    fixture.service.ask(QStringLiteral("first?"), &fixture.meeting, fixture.box);
    QTRY_COMPARE(server.heldCount(), 1);
    // Cancel ends answering at once, before the held request is answered.
    fixture.service.cancel();
    QVERIFY(!fixture.service.isAnswering());
    fixture.service.ask(QStringLiteral("second?"), &fixture.meeting, fixture.box);
    QTRY_COMPARE(server.heldCount(), 2);
    // Both held requests are answered now; only the second one's answer may be shown or stored.
    server.release("POST", kPath);

    // Two questions and one answer.
    QTRY_COMPARE(fixture.stored().size(), 3);
    QTRY_VERIFY(!fixture.service.isAnswering());
    QCOMPARE(fixture.stored(),
        (QList<QPair<QString, std::optional<QString>>> { { "user:first?", std::nullopt },
            { "user:second?", std::nullopt }, { "assistant:ANSWER TWO", QStringLiteral("fast") } }));
    QVERIFY(!fixture.streamedTexts.contains(QStringLiteral("ANSWER ONE")));

    // The second question sees the first, unanswered, in its history.
    const QJsonArray sent = server.requests().at(1).json().value("messages").toArray();
    // System prompt, the unanswered "first?" and "second?".
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1).toObject(), (QJsonObject { { "role", "user" }, { "content", "first?" } }));

    // A service that goes away mid-answer (its view closed) stores nothing more.
    server.hold("POST", kPath);
    // A second service on the same meeting, box and scheduler, with credentials of the default
    // kind.
    auto closing = std::make_unique<MeetingChatService>(
        [&server] {
            return std::optional<ModelCredentials>({ server.url(), QStringLiteral("t") });
        },
        *m_settings, fixture.scheduler);
    closing->ask(QStringLiteral("third?"), &fixture.meeting, fixture.box);
    QTRY_COMPARE(server.heldCount(), 1);
    // The service is destroyed while its request is held.
    closing.reset();
    server.release("POST", kPath);
    // The third request was answered; processing events delivers the reply to nobody.
    QTRY_COMPARE(server.requestCount(), 3);
    QCoreApplication::processEvents();
    // Only the third question was added; no answer arrived after its service was gone.
    QCOMPARE(fixture.stored().size(), 4);
    QCOMPARE(fixture.stored().last().first, QStringLiteral("user:third?"));
}

// The provider is reached over TLS; a local server with its own certificate stands in for it.
void TestChat::answersArriveOverTls()
{
    const QString dataDir = QStringLiteral(QUILLET_TEST_DATA_DIR "/chat/");
    // Certificate and key files from the test data directory; is_valid fails if they cannot be
    // loaded.
    httplib::SSLServer tlsServer((dataDir + "localhost-cert.pem").toLocal8Bit().constData(),
        (dataDir + "localhost-key.pem").toLocal8Bit().constData());
    QVERIFY(tlsServer.is_valid());
    tlsServer.Post(kPath.constData(), [](const httplib::Request&, httplib::Response& res) {
        // Writes all events in one go and ends the stream.
        res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
            const QByteArray events = streamEvent(QStringLiteral("secure")) + "data: [DONE]\n\n";
            sink.write(events.constData(), size_t(events.size()));
            sink.done();
            return true;
        });
    });
    // Binds a free loopback port, used in the base URL below.
    const int port = tlsServer.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { tlsServer.listen_after_bind(); });
    // Spins until the server listens, so the ask never connects before it is ready.
    while (!tlsServer.is_running())
        std::this_thread::yield();

    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.setCaCertificates(QSslCertificate::fromPath(dataDir + QStringLiteral("localhost-cert.pem")));
    // The default configuration applies to new sockets process-wide, so the CA list is extended
    // only for this ask and restored right after.
    QSslConfiguration::setDefaultConfiguration(trusting);

    Fixture fixture(*m_settings, QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)));
    fixture.service.ask(QStringLiteral("Q"), &fixture.meeting, fixture.box);
    QTRY_VERIFY(!fixture.service.isAnswering());
    QSslConfiguration::setDefaultConfiguration(previous);
    // stop ends listen_after_bind, letting the server thread finish before it is joined.
    tlsServer.stop();
    thread.join();

    // An empty error and the stored "secure" show the answer arrived and parsed over TLS.
    QCOMPARE(fixture.service.errorText(), QString());
    QCOMPARE(fixture.stored().last().first, QStringLiteral("assistant:secure"));
}

// TestChat is declared in this .cpp, so its moc output is included at the end of the file.
QUILLET_TEST_MAIN(TestChat)
#include "TestChat.moc"
