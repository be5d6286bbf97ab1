// mx7300-gateway run as an operator runs it: a real process with simulated projectors on
// pseudo-terminals, a real mosquitto, and clients on loopback for each front.
#include "FreePorts.h"
#include "MosquittoBroker.h"

#include "MqttClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

using namespace tavo;

namespace {

// A simulated projector on a pseudo-terminal.
struct Sim {
    QProcess process;
    QString device;
    bool start() {
        process.start(QStringLiteral(MX7300_SIM_PATH), {QStringLiteral("--baud"), "9600"});
        if (!process.waitForReadyRead(10000))
            return false;
        device = QString::fromLocal8Bit(process.readLine()).trimmed();
        return device.startsWith(QLatin1String("/dev/"));
    }
    ~Sim() {
        process.closeWriteChannel();
        process.terminate();
        process.waitForFinished(5000);
    }
};

struct GatewayProcess {
    QProcess process;
    QByteArray err;
    // `runtime`: where it writes its shares file (XDG_RUNTIME_DIR), when it shares.
    bool start(const QStringList& args, const QString& runtime = {}) {
        if (!runtime.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("RUNTIME_DIRECTORY"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            process.setProcessEnvironment(env);
        }
        process.start(QStringLiteral(MX7300_GATEWAY_PATH), args);
        return process.waitForStarted(5000);
    }
    QByteArray log() { return err += process.readAllStandardError(); }
    ~GatewayProcess() {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
};

QString writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return {};
    return path;
}

// One HTTP/1.1 request on a connection of its own; the whole answer (the server closes).
QByteArray http(quint16 port, const QByteArray& method, const QByteArray& path,
                const QByteArray& body = {}, const QByteArray& headers = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n" + headers +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (socket.waitForReadyRead(15000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

int statusOf(const QByteArray& answer) {
    return answer.mid(9, 3).toInt();
}

// One PJLink line to the gateway's port, with the digest when it asks for one; the answer.
QByteArray pjlink(quint16 port, const QByteArray& line, const QByteArray& password) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000))
        return {};
    const QByteArray hello = socket.readAll().trimmed();
    QByteArray digest;
    if (hello.startsWith("PJLINK 1 "))
        digest = QCryptographicHash::hash(hello.mid(9) + password, QCryptographicHash::Md5).toHex();
    socket.write(digest + line + '\r');
    QByteArray answer;
    while (!answer.endsWith('\r') && socket.waitForReadyRead(15000))
        answer += socket.readAll();
    return answer.trimmed();
}

QList<QJsonObject> jsonLines(const QString& path) {
    QFile f(path);
    QList<QJsonObject> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

} // namespace

class TestGatewayOps : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void auditsEveryFront();
    void portsStayWhenASectionIsInserted();
    void healthFollowsTheBroker();
    void reloadKeepsWhatDidNotChange();

private:
    QTemporaryDir m_dir;
    QString m_token;
};

void TestGatewayOps::initTestCase() {
    if (MosquittoBroker::executable().isEmpty())
        QFAIL("mosquitto is not installed (apt-get install mosquitto)");
    QVERIFY(m_dir.isValid());
    m_token = writeFile(m_dir.filePath(QStringLiteral("token")), "a-token-long-enough-0123\n");
    QVERIFY(!m_token.isEmpty());
}

// A command from each front and each kind of refusal leaves exactly one line, in the file and
// in the service's log; rotation with SIGUSR1 starts a new file.
void TestGatewayOps::auditsEveryFront() {
    MosquittoBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    Sim sim;
    QVERIFY(sim.start());
    const QString site = writeFile(
        m_dir.filePath(QStringLiteral("audit.ini")),
        QStringLiteral("[p]\nport=%1\nbaud=9600\npjlink_password=pw\n").arg(sim.device).toUtf8());
    const QString audit = m_dir.filePath(QStringLiteral("audit.jsonl"));
    const quint16 httpPort = freePort();
    const quint16 pjlinkPort = freePort();
    GatewayProcess gateway;
    QVERIFY(gateway.start({"--site", site, "--mqtt",
                           QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--http",
                           QStringLiteral("127.0.0.1:%1").arg(httpPort), "--http-token-file",
                           m_token, "--pjlink", QStringLiteral("127.0.0.1:%1").arg(pjlinkPort),
                           "--audit-file", audit, "--poll", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(gateway.log().contains("p: online"), 15000);

    MqttOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = broker.port();
    MqttClient client(options);
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 5000);
    // Every command puts the projector in standby, where it is: none waits for a warm-up.
    client.publish(QStringLiteral("tavo/audit/p/set/power"), "off", false);
    client.publish(QStringLiteral("tavo/audit/p/set/power"), "maybe", false);
    const QByteArray bearer = "Authorization: Bearer a-token-long-enough-0123\r\n";
    QCOMPARE(statusOf(http(httpPort, "POST", "/api/projectors/p/power", "off", bearer)), 200);
    QCOMPARE(statusOf(http(httpPort, "POST", "/api/projectors/p/power", "on",
                           "Authorization: Bearer wrong-token-0123456789\r\n")),
             401);
    const QByteArray form = "Content-Type: application/x-www-form-urlencoded\r\n";
    QCOMPARE(statusOf(http(httpPort, "POST", "/actions",
                           "token=a-token-long-enough-0123&do=power:off:projector:p", form)),
             303); // done: back to the page
    QCOMPARE(
        statusOf(http(httpPort, "POST", "/actions", "token=nope&do=power:on:projector:p", form)),
        401);
    QCOMPARE(pjlink(pjlinkPort, "%1POWR 0", "pw"), QByteArray("%1POWR=OK"));
    QCOMPARE(pjlink(pjlinkPort, "%1POWR 0", "not-the-password"), QByteArray("PJLINK ERRA"));

    struct Expected {
        const char* front;
        const char* result;
        const char* client; // the start of it
        const char* projector;
    };
    const Expected expected[] = {
        {"mqtt", "acknowledged", "tavo/audit/p/set/power", "p"},
        {"mqtt", "refused", "tavo/audit/p/set/power", "p"},
        {"http", "acknowledged", "127.0.0.1:", "p"},
        {"http", "wrong-token", "127.0.0.1:", "p"},
        {"page", "acknowledged", "127.0.0.1:", "p"},
        {"page", "wrong-token", "127.0.0.1:", ""}, // the form is not read without the token
        {"pjlink", "acknowledged", "127.0.0.1:", "p"},
        {"pjlink", "digest-failed", "127.0.0.1:", "p"},
    };
    QTRY_COMPARE_WITH_TIMEOUT(jsonLines(audit).size(), int(std::size(expected)), 15000);
    const QList<QJsonObject> lines = jsonLines(audit);
    for (const Expected& e : expected) {
        const auto found = std::count_if(lines.begin(), lines.end(), [&](const QJsonObject& o) {
            return o.value("front").toString() == QLatin1String(e.front) &&
                   o.value("result").toString() == QLatin1String(e.result) &&
                   o.value("client").toString().startsWith(QLatin1String(e.client)) &&
                   o.value("projector").toString() == QLatin1String(e.projector) &&
                   QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid();
        });
        QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 %2: %3 lines in\n%4")
                                            .arg(e.front, e.result)
                                            .arg(found)
                                            .arg(QString::fromUtf8(gateway.log()))));
    }
    // The token typed on the page or sent to the API is never written down.
    QFile file(audit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("a-token-long-enough"));
    QTRY_COMPARE_WITH_TIMEOUT(gateway.log().count("audit: front="), qsizetype(std::size(expected)),
                              5000);

    // logrotate moves the file away, then SIGUSR1: the next line starts a new file.
    QVERIFY(QFile::rename(audit, audit + QStringLiteral(".1")));
    QCOMPARE(::kill(pid_t(gateway.process.processId()), SIGUSR1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(audit), 5000);
    client.publish(QStringLiteral("tavo/audit/p/set/power"), "off", false);
    QTRY_COMPARE_WITH_TIMEOUT(jsonLines(audit).size(), 1, 15000);
    QCOMPARE(jsonLines(audit + QStringLiteral(".1")).size(), int(std::size(expected)));
}

// Each projector keeps its PJLink port across a restart with a section added at the top: the
// room controller set up for "aud" still reaches "aud".
// PJLink ports stay with their projectors and share ports with their lines when a section is
// inserted at the top; an own port that takes a remembered one is refused.
void TestGatewayOps::portsStayWhenASectionIsInserted() {
    QTemporaryDir state;
    const quint16 base = freePorts(3);
    const quint16 shareBase = freePorts(3);
    QVERIFY(base > 0 && shareBase > 0 && (shareBase >= base + 3 || base >= shareBase + 3));
    const QByteArray two("[aud]\nport=tcp://127.0.0.1:9\n[lab]\nport=tcp://127.0.0.2:9\n");
    const QString site = writeFile(m_dir.filePath(QStringLiteral("campus.ini")), two);
    const QStringList args{"--site",      site,
                           "--pjlink",    QStringLiteral("127.0.0.1:%1").arg(base),
                           "--share",     QStringLiteral("127.0.0.1:%1").arg(shareBase),
                           "--state-dir", state.path()};
    const auto nameOn = [](quint16 port) { return pjlink(port, "%1NAME ?", {}); };
    // The line on a share port, as the start logs it, and then the port takes a client.
    const auto shared = [](GatewayProcess& gateway, const char* host, quint16 port) {
        const QByteArray told = QStringLiteral("share: tcp://%1:9 on 127.0.0.1 port %2")
                                    .arg(QLatin1String(host))
                                    .arg(port)
                                    .toUtf8();
        if (!QTest::qWaitFor([&] { return gateway.log().contains(told); }, 10000))
            return false;
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        return client.waitForConnected(5000);
    };
    {
        GatewayProcess gateway;
        QVERIFY(gateway.start(args, m_dir.path()));
        QTRY_VERIFY2_WITH_TIMEOUT(nameOn(base) == "%1NAME=aud", gateway.log().constData(), 10000);
        QCOMPARE(nameOn(base + 1), QByteArray("%1NAME=lab"));
        QVERIFY2(shared(gateway, "127.0.0.1", shareBase), gateway.log().constData());
        QVERIFY2(shared(gateway, "127.0.0.2", shareBase + 1), gateway.log().constData());
    }
    QVERIFY(!writeFile(site, "[annex]\nport=tcp://127.0.0.3:9\n" + two).isEmpty());
    GatewayProcess gateway;
    QVERIFY(gateway.start(args, m_dir.path()));
    QTRY_VERIFY2_WITH_TIMEOUT(nameOn(base) == "%1NAME=aud", gateway.log().constData(), 10000);
    QCOMPARE(nameOn(base + 1), QByteArray("%1NAME=lab"));
    QCOMPARE(nameOn(base + 2), QByteArray("%1NAME=annex"));
    QVERIFY2(shared(gateway, "127.0.0.1", shareBase), gateway.log().constData());
    QVERIFY2(shared(gateway, "127.0.0.2", shareBase + 1), gateway.log().constData());
    QVERIFY2(shared(gateway, "127.0.0.3", shareBase + 2), gateway.log().constData());

    // A pjlink_port or share_port that would take aud's port is refused before anything
    // listens, by --check and a start alike, naming the line.
    const QList<QPair<QString, QByteArray>> takers{
        {QStringLiteral("pjlink_port=%1").arg(base), "campus.ini:5: [new]: pjlink_port="},
        {QStringLiteral("share_port=%1").arg(shareBase),
         "campus.ini:7: [new]: share_port=" + QByteArray::number(shareBase) +
             " is the share port of the line tcp://127.0.0.1:9"}};
    for (const auto& [key, told] : takers) {
        QVERIFY(!writeFile(
                     site,
                     two + QStringLiteral("[new]\nport=tcp://127.0.0.4:9\n%1\n").arg(key).toUtf8())
                     .isEmpty());
        for (const QString& extra : {QStringLiteral("--check"), QString()}) {
            QProcess refused;
            refused.start(QStringLiteral(MX7300_GATEWAY_PATH),
                          extra.isEmpty() ? args : args + QStringList{extra});
            QVERIFY(refused.waitForFinished(10000));
            QCOMPARE(refused.exitCode(), 2);
            const QByteArray err = refused.readAllStandardError();
            QVERIFY2(err.contains(told), err.constData());
        }
    }
}

// /healthz says 503 with the reason while the broker is gone and 200 once it is back; /readyz
// waits for the first poll; /api/gateway tells what a dashboard shows.
void TestGatewayOps::healthFollowsTheBroker() {
    MosquittoBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    Sim sim;
    QVERIFY(sim.start());
    const QString site =
        writeFile(m_dir.filePath(QStringLiteral("health.ini")),
                  QStringLiteral("[p]\nport=%1\nbaud=9600\n").arg(sim.device).toUtf8());
    const quint16 httpPort = freePort();
    GatewayProcess gateway;
    QVERIFY(gateway.start({"--site", site, "--mqtt",
                           QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--http",
                           QStringLiteral("127.0.0.1:%1").arg(httpPort), "--poll", "1"}));
    const auto get = [httpPort](const QByteArray& path) { return http(httpPort, "GET", path); };
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(get("/readyz")), 200, 15000);
    QCOMPARE(statusOf(get("/healthz")), 200);
    const QByteArray api = get("/api/gateway");
    const QJsonObject state =
        QJsonDocument::fromJson(api.mid(api.indexOf("\r\n\r\n") + 4)).object();
    QCOMPARE(state.value("broker").toObject().value("connected").toBool(), true);
    QCOMPARE(state.value("ports_open").toInt(), 1);
    QVERIFY(
        QDateTime::fromString(
            state.value("projectors").toArray().at(0).toObject().value("last_answer").toString(),
            Qt::ISODateWithMs)
            .isValid());

    broker.kill();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(get("/healthz")), 503, 20000);
    QVERIFY(get("/healthz").contains("\"error\":\"the broker is not connected"));
    QCOMPARE(statusOf(get("/readyz")), 503);
    QVERIFY2(broker.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(get("/healthz")), 200, 40000);
    QCOMPARE(statusOf(get("/readyz")), 200);
}

// SIGHUP with a section added at the top and one removed: the kept projector's PJLink client
// stays connected and its MQTT state is not touched; the added one is announced, the removed
// one's retained topics are cleared. A broken file then leaves the site as it was.
void TestGatewayOps::reloadKeepsWhatDidNotChange() {
    MosquittoBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    Sim aud, lab, annex;
    QVERIFY(aud.start() && lab.start() && annex.start());
    const auto section = [](const char* name, const Sim& sim) {
        return QStringLiteral("[%1]\nport=%2\nbaud=9600\n").arg(name, sim.device).toUtf8();
    };
    const QString site = writeFile(m_dir.filePath(QStringLiteral("reload.ini")),
                                   section("aud", aud) + section("lab", lab));
    QTemporaryDir state;
    const quint16 base = freePorts(3);
    QVERIFY(base > 0);
    GatewayProcess gateway;
    QVERIFY(gateway.start({"--site", site, "--mqtt",
                           QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--pjlink",
                           QStringLiteral("127.0.0.1:%1").arg(base), "--state-dir", state.path(),
                           "--poll", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(
        gateway.log().contains("aud: online") && gateway.log().contains("lab: online"), 15000);

    MqttOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = broker.port();
    MqttClient client(options);
    struct Message {
        QString topic;
        QByteArray payload;
    };
    QList<Message> seen;
    connect(&client, &MqttClient::messageReceived, this,
            [&seen](const QString& topic, const QByteArray& payload, bool) {
                seen << Message{topic, payload};
            });
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 5000);
    client.subscribe(QStringLiteral("homeassistant/#"));
    client.subscribe(QStringLiteral("tavo/reload/#"));
    const auto has = [&seen](const QString& topic,
                             const std::function<bool(const QByteArray&)>& ok) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const Message& m) { return m.topic == topic && ok(m.payload); });
    };
    const auto nonEmpty = [](const QByteArray& p) { return !p.isEmpty(); };
    QTRY_VERIFY_WITH_TIMEOUT(has(QStringLiteral("tavo/reload/lab/state"), nonEmpty), 15000);
    // Every config of the start is out once lab, the last, has as many as aud.
    const auto configsOf = [&seen](const char* prefix) {
        QSet<QString> topics;
        for (const Message& m : std::as_const(seen))
            if (m.topic.startsWith(QLatin1String("homeassistant/")) &&
                m.topic.section(QLatin1Char('/'), 3, 3).startsWith(QLatin1String(prefix)))
                topics.insert(m.topic);
        return topics.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(configsOf("aud_") > 0 && configsOf("lab_") == configsOf("aud_"),
                             15000);

    // A room controller on aud's port, connected across the reload.
    QTcpSocket controller;
    controller.connectToHost(QHostAddress::LocalHost, base);
    QVERIFY(controller.waitForConnected(5000) && controller.waitForReadyRead(5000));
    QCOMPARE(controller.readAll().trimmed(), QByteArray("PJLINK 0"));
    const auto ask = [&controller](const QByteArray& line) {
        controller.write(line + '\r');
        QByteArray answer;
        while (!answer.endsWith('\r') && controller.waitForReadyRead(5000))
            answer += controller.readAll();
        return answer.trimmed();
    };
    QCOMPARE(ask("%1NAME ?"), QByteArray("%1NAME=aud"));

    seen.clear();
    QVERIFY(!writeFile(site, section("annex", annex) + section("aud", aud)).isEmpty());
    QCOMPARE(::kill(pid_t(gateway.process.processId()), SIGHUP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        gateway.log().contains("reload: site reload: added annex; removed lab; kept aud"), 10000);
    QCOMPARE(ask("%1NAME ?"), QByteArray("%1NAME=aud"));
    // lab's port is closed and remembered; annex takes the next free one.
    QTRY_COMPARE_WITH_TIMEOUT(pjlink(base + 2, "%1NAME ?", {}), QByteArray("%1NAME=annex"), 10000);
    QCOMPARE(pjlink(base + 1, "%1NAME ?", {}), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(has(QStringLiteral("tavo/reload/annex/state"), nonEmpty), 15000);
    const auto empty = [](const QByteArray& p) { return p.isEmpty(); };
    QVERIFY(has(QStringLiteral("tavo/reload/lab/state"), empty));
    QVERIFY(has(QStringLiteral("tavo/reload/lab/availability"), empty));
    // lab's configs only cleared, annex's only published, nothing said about aud.
    const auto configs = [&seen](const char* prefix, bool cleared) {
        return std::count_if(seen.begin(), seen.end(), [&](const Message& m) {
            return m.topic.startsWith(QLatin1String("homeassistant/")) &&
                   m.topic.section(QLatin1Char('/'), 3, 3).startsWith(QLatin1String(prefix)) &&
                   m.payload.isEmpty() == cleared;
        });
    };
    QVERIFY(configs("lab_", true) > 0);
    QCOMPARE(configs("lab_", false), 0);
    QCOMPARE(configs("annex_", true), 0);
    QCOMPARE(configs("annex_", false), configs("lab_", true));
    QCOMPARE(configs("aud_", true) + configs("aud_", false), 0);
    QVERIFY(!has(QStringLiteral("tavo/reload/aud/availability"), nonEmpty));

    // A broken file: refused with its line, the site runs on as it was.
    QVERIFY(!writeFile(site, section("aud", aud) + "stray line\n").isEmpty());
    QCOMPARE(::kill(pid_t(gateway.process.processId()), SIGHUP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.log().contains("reload refused"), 10000);
    QVERIFY2(gateway.log().contains("reload.ini:4: "), gateway.log().constData());
    QCOMPARE(ask("%1NAME ?"), QByteArray("%1NAME=aud"));
    QCOMPARE(pjlink(base + 2, "%1NAME ?", {}), QByteArray("%1NAME=annex"));
    QCOMPARE(gateway.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestGatewayOps)
#include "tst_gateway_ops.moc"
