#include "calendar/GoogleColor.h"
#include "support/AppRig.h"
#include "support/GoogleSignIn.h"
#include "support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;
using Account = GoogleCalendarService::ConnectedAccount;
using EventInfo = CalendarService::EventInfo;

using namespace GoogleSignIn;

namespace {

// The token endpoint, answering each refresh token its own way.
FakeHttpServer::Handler tokenEndpoint(const QMap<QString, Reply>& byRefreshToken)
{
    return [byRefreshToken](const Request& request) {
        return byRefreshToken.value(itemValue(request.formItems(), QStringLiteral("refresh_token")),
            Reply::json(400, R"({"error":"invalid_grant"})"));
    };
}

Reply tokens(const QString& accessToken, int expiresIn = 3600, const QString& refreshToken = {})
{
    QJsonObject object { { "access_token", accessToken }, { "expires_in", expiresIn } };
    if (!refreshToken.isEmpty())
        object.insert("refresh_token", refreshToken);
    return Reply::json(200, QJsonDocument(object).toJson());
}

// The account's access token, or "error: " and the failure's text.
QString accessToken(AppRig& rig, const QString& sub)
{
    std::optional<QString> result;
    rig->google().validAccessToken(sub, nullptr, [&](const GoogleCalendarService::TokenResult& r) {
        result = r.ok() ? r.value() : QStringLiteral("error: ") + GoogleCalendarService::description(r.error());
    });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
        qFatal("no access token answer");
    return *result;
}

QList<EventInfo> fetchedEvents(AppRig& rig)
{
    std::optional<QList<EventInfo>> events;
    QObject context;
    const QDateTime start(QDate(2026, 3, 14), QTime(0, 0), Qt::UTC);
    rig->google().fetchEvents(start, start.addDays(7), &context, [&](const QList<EventInfo>& e) { events = e; });
    if (!QTest::qWaitFor([&] { return events.has_value(); }, 20000))
        qFatal("no events answer");
    return *events;
}

QString eventsJson(const QStringList& ids)
{
    QJsonArray items;
    for (const QString& id : ids)
        items.append(QJsonObject { { "id", id }, { "summary", "Sync " + id },
            { "start", QJsonObject { { "dateTime", "2026-03-16T09:00:00Z" } } },
            { "end", QJsonObject { { "dateTime", "2026-03-16T09:30:00Z" } } } });
    return QString::fromUtf8(QJsonDocument(QJsonObject { { "items", items } }).toJson());
}

// One line per mapped event: times, attendees, organiser, count, link, kind, confidence.
QString describe(const std::optional<EventInfo>& info)
{
    if (!info)
        return QStringLiteral("dropped");
    return QStringList { info->startDate.toUTC().toString(Qt::ISODateWithMs),
        info->endDate.toUTC().toString(Qt::ISODateWithMs), info->attendees.join(QLatin1Char(',')),
        info->organizer.value_or(QStringLiteral("-")), QString::number(info->participantCount),
        info->conferenceURL ? info->conferenceURL->toString() : QStringLiteral("-"),
        info->kind == EventKind::Skip ? QStringLiteral("Skip") : rawValue(info->kind),
        info->highConfidence ? QStringLiteral("sure") : QStringLiteral("unsure") }
        .join(QStringLiteral(" | "));
}

} // namespace

class TestGoogleAccounts final : public QObject
{
    Q_OBJECT

private slots:
    // Reconnecting an account keeps its place and its chosen calendars, and takes the new
    // e-mail and refresh token.
    void reconnectingKeepsPlaceAndSelection()
    {
        AppRig rig;
        seed(rig, { { "sub-a", "old@x.com", { "c1", "c2" } }, { "sub-b", "b@x.com", { "d" } } },
            { { "sub-a", "rt-old" } });
        serveSignIn(rig, R"({"access_token":"at","expires_in":3599,"refresh_token":"rt-new"})",
            R"({"sub":"sub-a","email":"new@x.com"})");
        rig.google.on("GET", "/calendar/v3/users/me/calendarList",
            Reply::json(200, R"({"items":[{"id":"other","primary":true}]})"));
        QVERIFY(connects(rig));
        QCOMPARE(rig->google().accounts(),
            (QList<Account> { { "sub-a", "new@x.com", { "c1", "c2" } }, { "sub-b", "b@x.com", { "d" } } }));
        QCOMPARE(rig->keychain().string("google-refresh-sub-a"), std::optional<QString>("rt-new"));
        QCOMPARE(rig.restart().google().accounts().first().email, QStringLiteral("new@x.com"));
    }

    // A cached token is used while more than a minute is left; a refresh keeps the keychain as
    // it is unless Google hands out a new refresh token.
    void accessTokenLifetime_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<Reply>("refreshed");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("keychainWrites");
        QTest::addColumn<QString>("refreshToken");
        QTest::newRow("61 s left") << 61 << tokens("at-2") << "at-1" << 0 << "rt-1";
        QTest::newRow("60 s left") << 60 << tokens("at-2") << "at-2" << 0 << "rt-1";
        QTest::newRow("60 s left, same refresh token") << 60 << tokens("at-2", 3600, "rt-1") << "at-2" << 0 << "rt-1";
        QTest::newRow("60 s left, new refresh token") << 60 << tokens("at-2", 3600, "rt-2") << "at-2" << 1 << "rt-2";
    }
    void accessTokenLifetime()
    {
        QFETCH(int, secondsLeft);
        QFETCH(Reply, refreshed);
        QFETCH(QString, token);
        QFETCH(int, keychainWrites);
        QFETCH(QString, refreshToken);

        AppRig rig;
        seed(rig, { { "sub-1", "a@x.com", {} } }, { { "sub-1", "rt-1" } });
        rig.google.on("POST", "/token", tokens("at-1"));
        QCOMPARE(accessToken(rig, "sub-1"), QStringLiteral("at-1"));
        const int writes = rig.secrets.writeCount();
        rig.google.on("POST", "/token", refreshed);
        rig.clock.advanceMs((3600 - secondsLeft) * 1000LL);
        QCOMPARE(accessToken(rig, "sub-1"), token);

        const auto sent = rig.google.requestsTo("POST", "/token");
        QCOMPARE(sent.size(), token == QLatin1String("at-1") ? 1 : 2);
        QCOMPARE(sent.first().formItems(),
            (QList<std::pair<QString, QString>> { { "client_id", AppRig::kGoogleClientId }, { "refresh_token", "rt-1" },
                { "grant_type", "refresh_token" } }));
        QVERIFY(!sent.first().hasHeader("Authorization"));
        QCOMPARE(rig.secrets.writeCount() - writes, keychainWrites);
        QCOMPARE(rig->keychain().string("google-refresh-sub-1"), std::optional(refreshToken));
    }

    void withoutRefreshTokenAccessHasExpired()
    {
        AppRig rig;
        seed(rig, { { "sub-1", "a@x.com", { "c" } } }, {});
        QCOMPARE(accessToken(rig, "sub-1"), QStringLiteral("error: Google access expired — reconnect the account."));
        QCOMPARE(rig.google.requestCount(), 0);
        QVERIFY(fetchedEvents(rig).isEmpty());
    }

    // Accounts in order, their calendars in the order chosen; a failing account or calendar is
    // left out; a calendar's name and colour come from its list entry, else the account.
    void fetchSkipsWhatFails()
    {
        AppRig rig;
        seed(rig,
            { { "sub-a", "a@x.com", { "a1", "a2", "a3" } }, { "sub-b", "b@x.com", { "b1" } },
                { "sub-c", "c@x.com", { "c1" } } },
            { { "sub-a", "rt-a" }, { "sub-b", "rt-b" }, { "sub-c", "rt-c" } });
        rig->settings().set(SettingsKeys::alwaysRecordCalendars, QStringList { "c1" });
        rig.google.on("POST", "/token", tokenEndpoint({ { "rt-a", tokens("at-a") }, { "rt-c", tokens("at-c") } }));
        rig.google.on("GET", "/calendar/v3/calendars/a1/events", Reply::json(500, "{}"));
        rig.google.on("GET", "/calendar/v3/calendars/a2/events", Reply::json(200, eventsJson({ "e1", "e2" }).toUtf8()));
        rig.google.on("GET", "/calendar/v3/calendars/a3/events", Reply::json(200, eventsJson({ "e1" }).toUtf8()));
        rig.google.on("GET", "/calendar/v3/calendars/b1/events", Reply::json(200, eventsJson({ "b" }).toUtf8()));
        rig.google.on("GET", "/calendar/v3/calendars/c1/events", Reply::json(200, eventsJson({ "e3" }).toUtf8()));
        rig->google().setCalendarsByAccount({ { "sub-a",
            { { "a2", "Team", std::nullopt, "#1a73e8", std::nullopt },
                { "a3", std::nullopt, std::nullopt, std::nullopt, std::nullopt } } } });

        const QList<EventInfo> events = fetchedEvents(rig);
        QStringList seen;
        for (const EventInfo& event : events)
            seen.append(
                event.id + ' ' + event.calendarName + ' ' + event.calendarColor.name() + ' ' + rawValue(event.kind));
        QCOMPARE(seen,
            QStringList({ "g:a2:e1 Team #1a73e8 Meeting", "g:a2:e2 Team #1a73e8 Meeting",
                "g:a3:e1 a@x.com #8e8e93 Meeting", "g:c1:e3 c@x.com #8e8e93 Class" }));
        QCOMPARE(rig.google.requestsTo("GET", "/calendar/v3/calendars/a2/events").first().header("Authorization"),
            QByteArray("Bearer at-a"));
        QVERIFY(rig.google.requestsTo("GET", "/calendar/v3/calendars/b1/events").isEmpty());
    }

    void mapping_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("mapped");
        const QString times = QStringLiteral(R"("start":{"dateTime":"2026-03-16T09:00:00+02:00"},)"
                                             R"("end":{"dateTime":"2026-03-16T10:00:00Z"})");
        const auto row = [&](const char* name, const QString& fields, const QString& mapped) {
            QTest::newRow(name) << (QStringLiteral(R"({"id":"e1",)") + fields + QLatin1Char('}')) << mapped;
        };
        const QString plain = QStringLiteral("2026-03-16T07:00:00.000Z | 2026-03-16T10:00:00.000Z | ");
        row("cancelled", R"("status":"cancelled",)" + times, "dropped");
        row("all-day", R"("start":{"date":"2026-03-16"},"end":{"date":"2026-03-17"})", "dropped");
        row("fractional seconds",
            R"("summary":"Sync","start":{"dateTime":"2026-03-16T09:00:00.25-01:30"},)"
            R"("end":{"dateTime":"2026-03-16T11:00:00.123456Z"})",
            "2026-03-16T10:30:00.250Z | 2026-03-16T11:00:00.123Z |  | - | 0 | - | Meeting | unsure");
        row("no zone", R"("start":{"dateTime":"2026-03-16T09:00:00"},"end":{"dateTime":"2026-03-16T10:00:00"})",
            "dropped");
        row("space for T", R"("start":{"dateTime":"2026-03-16 09:00:00Z"},"end":{"dateTime":"2026-03-16T10:00:00Z"})",
            "dropped");
        row("no such day", R"("start":{"dateTime":"2026-02-30T09:00:00Z"},"end":{"dateTime":"2026-03-16T10:00:00Z"})",
            "dropped");
        row("self declined",
            times
                + R"(,"attendees":[{"email":"me@x.com","self":true,"responseStatus":"declined"},{"email":"b@x.com"}])",
            "dropped");
        row("another declined",
            times
                + R"(,"attendees":[{"email":"me@x.com","self":true},{"email":"b@x.com","responseStatus":"declined"}])",
            plain + "me,b | - | 2 | - | 1:1 | sure");
        row("only the first self counts",
            times
                + R"(,"attendees":[{"self":true,"responseStatus":"accepted"},{"self":true,"responseStatus":"declined"}])",
            plain + " | - | 2 | - | 1:1 | sure");
        row("names and count",
            times
                + R"(,"attendees":[{"displayName":"Ann Lee","email":"ann@x.com"},{"displayName":"","email":"@@bob@x"},)"
                  R"({"email":"carol"},{"responseStatus":"needsAction"},{"email":"@"}],"organizer":{"email":"o@x.com"})",
            plain + "Ann Lee,bob,carol | o@x.com | 5 | - | Meeting | sure");
        row("organiser's name",
            times + R"(,"organizer":{"displayName":"Olga","email":"o@x.com"},"summary":"Lunch with Olga")",
            plain + " | Olga | 0 | - | Skip | unsure");
        row("meeting link",
            times + R"(,"hangoutLink":"https://meet.google.com/abc-defg-hij","attendees":[{},{},{},{},{}])",
            plain + " | - | 5 | https://meet.google.com/abc-defg-hij | Webinar | sure");
        row("video entry point",
            times
                + R"(,"hangoutLink":"not a link","conferenceData":{"entryPoints":[{"entryPointType":"phone",)"
                  R"("uri":"tel:+1-555"},{"uri":"https://a.test/"},{"entryPointType":"video","uri":"https://zoom.us/j/1"}]})",
            plain + " | - | 0 | https://zoom.us/j/1 | Meeting | sure");
        // The event's own link is its call link whatever its scheme (the desktop is handed only
        // the ones it may open); one with user info is none, and the video entry point is taken
        // in its place.
        for (const char* otherScheme : { "smb://attacker.example/share", "quillet://auth?token=t", "https:no-host" }) {
            const QString link = QString::fromLatin1(otherScheme);
            row(qPrintable(QStringLiteral("meeting link %1").arg(link)),
                times + R"(,"hangoutLink":")" + link + R"(","attendees":[{},{}])",
                plain + " | - | 2 | " + link + " | Meeting | sure");
        }
        for (const char* noLink : { "https://user:pass@meet.google.com/abc", "not a link", "<script>" }) {
            const QString link = QString::fromLatin1(noLink);
            row(qPrintable(QStringLiteral("meeting link %1").arg(link)),
                times + R"(,"hangoutLink":")" + link + R"(","attendees":[{},{}])", plain + " | - | 2 | - | 1:1 | sure");
            row(qPrintable(QStringLiteral("video entry point after %1").arg(link)),
                times + R"(,"hangoutLink":")" + link + R"(","conferenceData":{"entryPoints":[)"
                    + R"({"entryPointType":"video","uri":"https://zoom.us/j/2"}]})",
                plain + " | - | 0 | https://zoom.us/j/2 | Meeting | sure");
            row(qPrintable(QStringLiteral("only video entry point %1").arg(link)),
                times + R"(,"conferenceData":{"entryPoints":[{"entryPointType":"video","uri":")" + link
                    + R"("}]},"attendees":[{},{},{}])",
                plain + " | - | 3 | - | Meeting | sure");
        }
        row("first video entry point bad",
            times
                + R"(,"conferenceData":{"entryPoints":[{"entryPointType":"video","uri":"not a url"},)"
                  R"({"entryPointType":"video","uri":"https://zoom.us/j/1"}]})",
            plain + " | - | 0 | - | Skip | unsure");
    }
    void mapping()
    {
        QFETCH(QString, event);
        QFETCH(QString, mapped);
        const std::optional<GoogleCalendarAPI::Event> decoded
            = GoogleCalendarAPI::Event::fromJson(QJsonDocument::fromJson(event.toUtf8()).object());
        QVERIFY(decoded);
        const auto info = GoogleCalendarService::map(*decoded, "cal@x.com", "Work", std::nullopt, false);
        QCOMPARE(describe(info), mapped);
        if (info)
            QCOMPARE(info->id, QStringLiteral("g:cal@x.com:e1"));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("hex"); // null: absent
        QTest::addColumn<QColor>("color");
        const QColor grey(0x8e, 0x8e, 0x93);
        QTest::newRow("lower case") << "#1a73e8" << QColor(26, 115, 232);
        QTest::newRow("upper case") << "#9FE1E7" << QColor(0x9f, 0xe1, 0xe7);
        QTest::newRow("no #") << "9fe1e7" << grey;
        QTest::newRow("6 characters") << "#9fe1e" << grey;
        QTest::newRow("8 characters") << "#9fe1e7a" << grey;
        QTest::newRow("not hex") << "#zzzzzz" << grey;
        QTest::newRow("plus sign") << "#+00fff" << QColor(0, 15, 255);
        QTest::newRow("minus one") << "#-00001" << QColor(255, 255, 255);
        QTest::newRow("minus later") << "#00-001" << grey;
        QTest::newRow("blank") << "# 00fff" << grey;
        QTest::newRow("combining mark") << QString::fromUtf8("#1a73e\u0301") << grey;
        QTest::newRow("absent") << QString() << grey;
    }
    void colours()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, color);
        QCOMPARE(googleColor(hex.isNull() ? std::nullopt : std::optional(hex)), color);
    }

    // A refresh that ends after its account was disconnected brings none of it back.
    void refreshEndingAfterDisconnect()
    {
        AppRig rig;
        seed(rig, { { "sub-1", "a@x.com", {} } }, { { "sub-1", "rt-1" } });
        rig.google.on("POST", "/token", tokens("at-9", 3600, "rt-rotated"));
        rig.google.hold("POST", "/token");
        std::optional<GoogleCalendarService::TokenResult> result;
        rig->google().validAccessToken("sub-1", nullptr, [&](const auto& r) { result = r; });
        QTRY_COMPARE(rig.google.heldCount(), 1);
        rig->google().disconnect(rig->google().accounts().first());
        rig.google.release("POST", "/token");
        QTRY_VERIFY(result.has_value());
        QCOMPARE(rig->keychain().string("google-refresh-sub-1"), std::nullopt);
        QCOMPARE(accessToken(rig, "sub-1"), QStringLiteral("error: Google access expired — reconnect the account."));
        QCOMPARE(rig.google.requestsTo("POST", "/token").size(), 1);
    }

    // A refresh token that the keychain refused is kept for this run, never in a file.
    void keychainRefusesTheRefreshToken()
    {
        AppRig rig;
        rig.secrets.setFailure(SecretStore::Failed);
        serveSignIn(rig, R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-kept"})",
            R"({"sub":"sub-1","email":"a@x.com"})");
        QVERIFY(connects(rig));
        QCOMPARE(rig->google().accounts().size(), 1);
        QCOMPARE(rig.secrets.itemCount(), 0);
        rig.google.on("POST", "/token", tokens("at-2"));
        rig.clock.advanceMs(3600'000);
        QCOMPARE(accessToken(rig, "sub-1"), QStringLiteral("at-2"));
        QCOMPARE(itemValue(rig.google.requestsTo("POST", "/token").last().formItems(), "refresh_token"),
            QStringLiteral("rt-kept"));
        rig->settings().sync();
        QFile settings(rig->settings().filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("rt-kept"));

        rig->google().disconnect(rig->google().accounts().first());
        rig.clock.advanceMs(3600'000);
        QCOMPARE(accessToken(rig, "sub-1"), QStringLiteral("error: Google access expired — reconnect the account."));
        QCOMPARE(rig.google.requestsTo("POST", "/token").size(), 2);
    }

    // Through the calendar service: a connected account's events are listed, classified; after
    // a disconnect they are gone, also when a fetch from before it answers afterwards.
    void eventsThroughTheCalendarService()
    {
        AppRig rig;
        serveSignIn(rig, R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1"})",
            R"({"sub":"sub-1","email":"a@x.com"})");
        rig.google.on("GET", "/calendar/v3/users/me/calendarList",
            Reply::json(200, R"({"items":[{"id":"a@x.com","primary":true}]})"));
        rig.google.on("GET", "/calendar/v3/calendars/a@x.com/events",
            Reply::json(200,
                R"({"items":[{"id":"e1","summary":"Planning","start":{"dateTime":"2026-03-15T10:00:00Z"},)"
                R"("end":{"dateTime":"2026-03-15T11:00:00Z"},"attendees":[{},{},{}]}]})"));
        CalendarService& calendar = rig->calendar();
        QVERIFY(connects(rig));
        QTRY_COMPARE(calendar.events().size(), 1);
        QCOMPARE(calendar.events().first().id, QStringLiteral("g:a@x.com:e1"));
        QCOMPARE(calendar.events().first().kind, EventKind::Meeting);
        QVERIFY(calendar.events().first().highConfidence);

        rig.google.hold("GET", "/calendar/v3/calendars/a@x.com/events");
        QStringList answered;
        QObject::connect(&rig->network(), &QNetworkAccessManager::finished, this,
            [&answered](QNetworkReply* reply) { answered.append(reply->url().path()); });
        calendar.refreshGoogle();
        QTRY_COMPARE(rig.google.heldCount(), 1);
        rig->google().disconnect(rig->google().accounts().first());
        QTRY_VERIFY(calendar.events().isEmpty());
        rig.google.release("GET", "/calendar/v3/calendars/a@x.com/events");
        QTRY_COMPARE(answered, QStringList { "/calendar/v3/calendars/a@x.com/events" });
        // The fetch's answer, queued after the reply, is dropped.
        QCoreApplication::processEvents();
        QVERIFY(calendar.events().isEmpty());
        QCOMPARE(rig->settings().get(SettingsKeys::googleAccounts), QStringLiteral("[]"));
    }
};

QUILLET_TEST_MAIN(TestGoogleAccounts)
#include "TestGoogleAccounts.moc"
