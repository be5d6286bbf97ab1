#include "MqttOptions.h"

#include <QTest>

using namespace tavo;

class TestMqttUrl : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestMqttUrl::parse_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("errorWord");

    QTest::newRow("plain") << "mqtt://broker" << true << "broker" << 1883 << false << ""
                           << "";
    QTest::newRow("tls default port")
        << "mqtts://broker.site" << true << "broker.site" << 8883 << true << ""
        << "";
    QTest::newRow("user and port")
        << "mqtt://gw@10.0.0.5:1884" << true << "10.0.0.5" << 1884 << false << "gw"
        << "";
    QTest::newRow("ipv6") << "mqtts://[::1]:8884" << true << "::1" << 8884 << true << ""
                          << "";
    QTest::newRow("capitals, trailing slash")
        << "MQTT://Broker/" << true << "broker" << 1883 << false << ""
        << "";
    QTest::newRow("password") << "mqtt://gw:secret@broker" << false << "" << 0 << false << ""
                              << "password";
    QTest::newRow("empty password") << "mqtt://gw:@broker" << false << "" << 0 << false << ""
                                    << "password";
    QTest::newRow("other scheme") << "tcp://broker:1883" << false << "" << 0 << false << ""
                                  << "mqtt://";
    QTest::newRow("no scheme") << "broker:1883" << false << "" << 0 << false << ""
                               << "mqtt://";
    QTest::newRow("no host") << "mqtt://:1883" << false << "" << 0 << false << ""
                             << "";
    QTest::newRow("empty") << "" << false << "" << 0 << false << ""
                           << "";
    QTest::newRow("port zero") << "mqtt://broker:0" << false << "" << 0 << false << ""
                               << "port";
    QTest::newRow("port too big") << "mqtt://broker:65536" << false << "" << 0 << false << ""
                                  << "";
    QTest::newRow("path") << "mqtt://broker/site/hall" << false << "" << 0 << false << ""
                          << "more than";
    QTest::newRow("query") << "mqtt://broker?tls=1" << false << "" << 0 << false << ""
                           << "more than";
    QTest::newRow("space in host") << "mqtt://bro ker" << false << "" << 0 << false << ""
                                   << "";
}

void TestMqttUrl::parse() {
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QString error;
    const std::optional<MqttOptions> options = parseMqttUrl(url, &error);
    QCOMPARE(options.has_value(), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        QFETCH(QString, errorWord);
        QVERIFY2(error.contains(errorWord), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("secret")), qPrintable(error));
        return;
    }
    QTEST(options->host, "host");
    QTEST(int(options->port), "port");
    QTEST(options->tls, "tls");
    QTEST(options->user, "user");
    QVERIFY(options->password.isEmpty());
}

QTEST_GUILESS_MAIN(TestMqttUrl)
#include "tst_mqtt_url.moc"
