// Two stacks over real TLS websockets on loopback (free ports), and openssl s_client as an
// outside client without a certificate.
#include "zez/zez_logging.h"
#include "zez/zez_ship.h"
#include "zez/zez_ship_discovery.h"

#include "CertificateKey.h"
#include "KeptPeers.h"

#include "AvahiDaemon.h"
#include "ShipPeer.h"

#include "stationtest/ListenerSoak.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <malloc.h>
#include <openssl/ssl.h>

using namespace zez_ship;

namespace {

// What one stack identifies itself with. Certificate and key are DER bytes, and the key is stored
// without the certificate, so a test can pair a certificate with a key that is not its own.
struct Credentials
{
    Bytes certificate;
    Bytes key;
    // Read back from the certificate as 40 lowercase hex digits. It is empty for a certificate
    // whose extension names another key, since skiOfCertificate refuses that one.
    std::string ski;
};

// A self-signed certificate of the key, with a key identifier extension ("hash": its own key's,
// or the hex of another) or without (null).
Bytes selfSigned(EVP_PKEY* key, const char* name, const char* identifier)
{
    X509* certificate = X509_new();
    // The version field counts from zero: 2 stands for X.509 version 3, the first that may carry
    // extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Starts a minute in the past, so that a certificate used at once is already valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // Issuer and subject are the same name, which together with the signature by its own key makes
    // the certificate self-signed.
    X509_set_issuer_name(certificate, subject);
    if (identifier) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // The certificate stands as both issuer and subject in the context. For "hash" OpenSSL
        // takes the subject's public key from here, so the key must have been set before.
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_key_identifier, identifier);
        // X509_add_ext puts a copy into the certificate, so our extension still has to be freed.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // The signature covers all fields set above, so it comes last; anything changed after it would
    // no longer match.
    X509_sign(certificate, key, EVP_sha256());
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, which is why it goes back
    // through OPENSSL_free once copied.
    const int length = i2d_X509(certificate, &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    X509_free(certificate);
    return out;
}

// A self-signed P-256 certificate; a wrong SKI extension names another key than its own.
Credentials makeCredentials(const char* name, bool wrongSkiExtension = false)
{
    Credentials out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    // The wrong identifier is well formed, 40 hex digits for 20 bytes, so the only thing amiss is
    // that it does not belong to the key.
    out.certificate =
        selfSigned(key, name, wrongSkiExtension ? "00112233445566778899aabbccddeeff00112233" : "hash");
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key, &der);
    out.key.assign(der, der + length);
    OPENSSL_free(der);
    // Taken from the finished certificate, not from the key, so a refused certificate shows here
    // as an empty SKI.
    out.ski = skiOfCertificate(out.certificate);
    EVP_PKEY_free(key);
    return out;
}

// The security handler of a test stack. It hands out fixed credentials and keeps two separate
// sets: what the stack reports goes into `trusted`, while getTrustLevel answers from `paired`
// alone, so a reported trust never turns into an answer by itself. Trust during a connection is
// the Recorder's matter.
class Security : public ShipSecurityHandler
{
public:
    explicit Security(Credentials credentials) : m_credentials(std::move(credentials)) {}
    Bytes getOwnCertificate() override { return m_credentials.certificate; }
    Bytes getOwnPrivateKey() override { return m_credentials.key; }
    std::string getOwnSKI() override { return m_credentials.ski; }
    X509Certificate getCertificate(const std::string&) override { return {}; }
    // User trust for the "ski/shipId" pairs in `paired`.
    TrustLevel getTrustLevel(const std::string& shipId, const std::string& ski) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A pair that is not listed gets the default level, which the kept-address tests rely on
        // counting as no trust.
        TrustLevel level;
        if (paired.count(ski + "/" + shipId))
            level.user = TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
        return level;
    }
    std::string getId(const X509Certificate& certificate) override { return certificate.getSki(); }
    void setTrustlevel(const std::string& shipId, const std::string& ski, const TrustLevel&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The level itself is not looked at. As this is a set, a repeated report for the same pair
        // leaves one entry.
        trusted.insert(ski + "/" + shipId);
    }
    void revokeTrust(const std::string&) override {}

    // Guards both sets. It is public because a test holds it while reading `trusted` with the
    // stacks still running.
    std::mutex m_mutex;
    // The key is the SKI, a slash and the SHIP identifier, the reverse of the parameter order:
    // "<ski>/Test-client" for a side named "client".
    std::set<std::string> trusted;
    // Filled by the test before the stack starts.
    std::set<std::string> paired;

private:
    Credentials m_credentials;
};

// What happened on the nodes of one stack, in order; trust by SKI.
class Recorder : public ShipNodeFactory
{
public:
    // Turns each callback into one line that begins with a fixed word, which waitFor and contains
    // match by prefix. The recorder owns its nodes and a node holds only a plain reference back,
    // so there is no ownership cycle, but the recorder has to outlive every use of a node.
    class Node : public ShipNode
    {
    public:
        explicit Node(Recorder& recorder) : m_recorder(recorder) {}
        void onConnect() override { m_recorder.add("connect"); }
        TrustLevel onTrustCertificate(const std::string& ski, const X509Certificate& certificate) override
        {
            // Recorded before the decision, so a refused peer leaves this line too. Tests use it
            // to tell a refusal after the question from one before it.
            m_recorder.add("trust?" + ski);
            TrustLevel level;
            // Both are needed: a certificate that reads as valid and a listed SKI. Otherwise the
            // default level goes back, which ends the connection in the untrusted-peer test.
            if (certificate.isValid() && m_recorder.trusts(ski))
                level.user = TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
            return level;
        }
        void onDataExchangeEnabled() override { m_recorder.add("data"); }
        void onMessage(const Bytes& payload) override
        {
            const std::string text(payload.begin(), payload.end());
            m_recorder.add("message " + text);
            // The answer goes out from inside the callback, on the node that received the message.
            // The recorder's lock is not held here, as add has already returned.
            if (m_recorder.echo)
                sendMessage(Bytes(text.begin(), text.end()));
        }
        void onClose(int code, const std::string&) override
        {
            // The close is recorded before the wait at the gate, so a test can see it while this
            // callback is still held.
            m_recorder.add("close " + std::to_string(code));
            m_recorder.passGate();
        }

    private:
        Recorder& m_recorder;
    };

    std::shared_ptr<ShipNode> createShipNode() override
    {
        auto node = std::make_shared<Node>(*this);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept in order of creation and never removed, so node(0) is the first connection and
        // stays usable for calls after its close.
        nodes.push_back(node);
        return node;
    }
    void trust(const std::string& ski)
    {
        // Set this before connecting: the SKI is looked up at the moment the stack asks.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trusted.insert(ski);
    }
    bool trusts(const std::string& ski)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_trusted.count(ski) != 0;
    }
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        events.push_back(event);
        // Threads in waitFor and in passGate share this condition variable, so all are woken;
        // waking a single one could pick a waiter whose condition has not changed.
        m_changed.notify_all();
    }
    // `times` events that start with the text.
    bool waitFor(const std::string& prefix, int timeoutMs = 15000, long times = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts over the whole history, not from the call on, so an event that came earlier
        // satisfies it at once. To wait for a second "data" pass `times` 2. The prefix "close"
        // matches "close 1000" as well as "close 1006". On time-out the result is false.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::count_if(events.begin(), events.end(),
                                 [&](const std::string& event) { return event.rfind(prefix, 0) == 0; })
                   >= times;
        });
    }
    // While closed, a node's onClose stays in it: a node slow over its close.
    void closeGate(bool closed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateClosed = closed;
        // Opening lets the held callbacks go on; after closing, woken threads find their condition
        // unmet and wait again.
        m_changed.notify_all();
    }
    void passGate()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait releases the lock, so other threads can go on recording and the gate can be
        // opened. It has no time limit: a gate left closed holds the callback's thread for good.
        m_changed.wait(lock, [&] { return !m_gateClosed; });
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy, so the caller can go through it without the lock while the stack adds more.
        return events;
    }
    std::shared_ptr<ShipNode> node(size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Null for a connection that was never made, which callers check before use.
        return index < nodes.size() ? nodes[index] : nullptr;
    }

    // Read in onMessage without the lock, so set it before the stack starts.
    bool echo = false;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<ShipNode>> nodes;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_trusted;
    bool m_gateClosed = false;
};

// One end of a connection: its credentials, security handler, recorder and stack. Members are
// destroyed in reverse order, so the stack goes first, while the handler and the recorder its
// threads call into are still there.
struct Side
{
    // The stack keeps its files in the working directory (none: it keeps nothing); the
    // credentials may be those of a side before.
    explicit Side(const char* name, bool wrongSki = false, int maxConnections = 4, const std::string& workingDirectory = {},
                  const Credentials* same = nullptr)
        : credentials(same ? *same : makeCredentials(name, wrongSki))
    {
        ShipConfiguration configuration;
        // "server" becomes "Test-server". Tests spell these identifiers out, so the prefix must
        // not change alone.
        configuration.shipId = std::string("Test-") + name;
        configuration.maxConnections = maxConnections;
        configuration.workingDirectory = workingDirectory;
        security = std::make_shared<Security>(credentials);
        recorder = std::make_shared<Recorder>();
        stack = std::make_unique<ShipStack>(configuration, security, recorder);
    }
    bool serve()
    {
        // The steps depend on each other in this order, and the first failure stops the chain.
        // initialize reports success as 0, the other two as true. Port 0 lets the system choose a
        // free one.
        return stack->initialize() == 0 && stack->initializeServer({"::1"}, 0, "/ship/") && stack->startServer();
    }
    // Of use only after serve has succeeded, since the port is not known before.
    Uri uri() const { return Uri("wss://[::1]:" + std::to_string(stack->getServerPort()) + "/ship/"); }

    Credentials credentials;
    std::shared_ptr<Security> security;
    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<ShipStack> stack;
};

// The same prefix match as waitFor, without waiting. To show that something did not happen, first
// wait for the event that ends the connection.
bool contains(const std::vector<std::string>& events, const std::string& prefix)
{
    for (const std::string& event : events)
        if (event.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// SHIP_TEST_LOG=<level file> shows the stack's own lines.
const bool kLogLoaded = [] {
    // Runs while the program's static objects are set up, before any test. With the variable unset
    // the default consumer is not touched.
    const char* levels = std::getenv("SHIP_TEST_LOG");
    return levels && zez_logging::Logger::getDefaultConsumer().loadConfig(levels);
}();

TEST(ShipCertificate, SkiIsTheHashOfThePublicKeyAndMustMatchTheExtension)
{
    const Credentials good = makeCredentials("good");
    // A SHA-1 hash has 20 bytes, hence 40 hex digits.
    EXPECT_EQ(good.ski.size(), 40u);
    EXPECT_EQ(good.ski.find_first_not_of("0123456789abcdef"), std::string::npos);
    X509Certificate certificate(good.certificate);
    EXPECT_TRUE(certificate.isValid());
    EXPECT_EQ(certificate.getSki(), good.ski);

    // This certificate is complete and correctly signed; only its extension names a key it does
    // not hold.
    EXPECT_FALSE(X509Certificate(makeCredentials("liar", true).certificate).isValid());
    Bytes truncated = good.certificate;
    truncated.pop_back();
    EXPECT_FALSE(X509Certificate(truncated).isValid());
    // d2i_X509 stops at the end of the structure and takes no offence at what follows, so a
    // trailing byte shows only when the consumed length is compared with the size given.
    Bytes trailing = good.certificate;
    trailing.push_back(0);
    EXPECT_FALSE(X509Certificate(trailing).isValid());
}

// The own certificate's identifier, read without OpenSSL for the announcement at idle, is the
// one OpenSSL reads from the same bytes.
TEST(ShipCertificate, OwnKeyIdentifierReadWithoutOpenSslIsOpenSsls)
{
    const Credentials good = makeCredentials("good");
    EVP_PKEY* rsa = EVP_RSA_gen(2048);
    // The same key with and without the extension. Without one the reader has to work the
    // identifier out from the public key, so copying the extension's value would not be enough.
    const Bytes rsaPlain = selfSigned(rsa, "rsa", nullptr);
    const Bytes rsaNamed = selfSigned(rsa, "rsa", "hash");
    EVP_PKEY_free(rsa);
    Bytes truncated = good.certificate;
    truncated.pop_back();
    Bytes trailing = good.certificate;
    trailing.push_back(0);
    Bytes notASequence = good.certificate;
    // A certificate begins with 0x30, the DER tag of a sequence, while 0x31 is the tag of a set.
    // Length and content stay as they were.
    notASequence[0] = 0x31;
    const struct
    {
        const char* name;
        Bytes der;
        bool valid;
    } cases[] = {
        {"P-256, its own key named", good.certificate, true},
        {"P-256, another key named", makeCredentials("liar", true).certificate, false},
        {"RSA, no key named", rsaPlain, true},
        {"RSA, its own key named", rsaNamed, true},
        {"truncated", truncated, false},
        {"a byte after it", trailing, false},
        {"not a sequence", notASequence, false},
        {"nothing", Bytes(), false},
    };
    for (const auto& c : cases) {
        // For the empty case the pointer may be null, with a size of 0.
        const std::string ski = wire::subjectKeyIdentifier(c.der.data(), c.der.size());
        EXPECT_EQ(ski, skiOfCertificate(c.der)) << c.name;
        // An empty result is the refusal. The flag keeps the two readers from passing by both
        // refusing a certificate that should be read.
        EXPECT_EQ(!ski.empty(), c.valid) << c.name;
    }
}

TEST(ShipUri, ReadsHostPortAndPath)
{
    Uri v4("wss://192.0.2.1:4712/ship/");
    ASSERT_TRUE(v4.isValid());
    EXPECT_EQ(v4.getHost(), "192.0.2.1");
    EXPECT_EQ(v4.getPort(), 4712);
    EXPECT_EQ(v4.getPath(), "/ship/");
    Uri v6("wss://[fe80::1]:10/");
    ASSERT_TRUE(v6.isValid());
    // The brackets belong to the URI and not to the host: getHost drops them and log puts them
    // back.
    EXPECT_EQ(v6.getHost(), "fe80::1");
    EXPECT_EQ(v6.log(), "wss://[fe80::1]:10/");
    // In turn: nothing, no scheme, no host, port 0, a port just above 65535, a digit followed by a
    // letter, and a bracket that is never closed.
    for (const char* bad : {"", "host:1", "wss://:1/", "wss://h:0/", "wss://h:65536/", "wss://h:1x/", "wss://[::1/"})
        EXPECT_FALSE(Uri(bad).isValid()) << bad;
}

TEST(ShipStack, TrustedPeersExchangeDataAndCloseOnce)
{
    Side server("server");
    Side client("client");
    // Trust has to be mutual: each side asks its own recorder about the other's SKI, and both must
    // know it before the connection starts.
    server.recorder->trust(client.credentials.ski);
    client.recorder->trust(server.credentials.ski);
    server.recorder->echo = true;
    ASSERT_TRUE(server.serve());
    // The client only needs initialize, as it opens no listener.
    ASSERT_EQ(client.stack->initialize(), 0);
    EXPECT_EQ(server.stack->getSki(), server.credentials.ski);

    ASSERT_TRUE(client.stack->connectTo(server.uri(), ""));
    // Both ends are awaited, as one may reach data exchange before the other.
    ASSERT_TRUE(client.recorder->waitFor("data"));
    ASSERT_TRUE(server.recorder->waitFor("data"));
    EXPECT_TRUE(client.stack->isConnected(server.credentials.ski));
    const std::shared_ptr<ShipNode> node = client.recorder->node(0);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isClient());
    EXPECT_EQ(node->getSki(), server.credentials.ski);
    EXPECT_TRUE(node->getTrustLevel().isUserTrusted());

    const std::string datagram = R"({"datagram":[{"header":[{"msgCounter":7}]},{"payload":[{"cmd":[]}]}]})";
    // A payload that is no JSON is turned down with false, and the connection must survive it,
    // since the next message goes over the same node.
    EXPECT_FALSE(node->sendMessage(Bytes{'x'}));
    ASSERT_TRUE(node->sendMessage(Bytes(datagram.begin(), datagram.end())));
    ASSERT_TRUE(server.recorder->waitFor("message " + datagram));
    // The server echoes, so this line in the client's recorder proves both directions with one
    // send.
    ASSERT_TRUE(client.recorder->waitFor("message " + datagram));
    // A large one goes in one piece.
    const std::string large = R"({"datagram":[{"payload":")" + std::string(200000, 'a') + R"("}]})";
    ASSERT_TRUE(node->sendMessage(Bytes(large.begin(), large.end())));
    // Over 200,000 bytes take at least 13 TLS records of at most 16,384 bytes. They must still
    // arrive as a single onMessage, because one event is compared with the whole text.
    ASSERT_TRUE(client.recorder->waitFor("message " + large));

    node->close();
    ASSERT_TRUE(client.recorder->waitFor("close 1000"));
    ASSERT_TRUE(server.recorder->waitFor("close 1000"));
    // The test still holds the node after its close. The stack must no longer count the peer as
    // connected, and sending on the node returns false.
    EXPECT_FALSE(client.stack->isConnected(server.credentials.ski));
    EXPECT_FALSE(node->sendMessage(Bytes(datagram.begin(), datagram.end())));
    {
        std::lock_guard<std::mutex> lock(server.security->m_mutex);
        // The certificate's name is just "client", so the identifier "Test-client" can only have
        // reached the server over the connection itself.
        EXPECT_EQ(server.security->trusted.count(client.credentials.ski + "/Test-client"), 1u);
    }
    // Both stacks are shut down before the events are read, so that a late callback would already
    // be in the lists checked below.
    client.stack->shutdown();
    server.stack->shutdown();
    // Nothing after onClose, and onClose once.
    for (Side* side : {&server, &client}) {
        const std::vector<std::string> events = side->recorder->snapshot();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "close 1000");
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("close", 0) == 0; }), 1);
    }
}

TEST(ShipStack, UntrustedOrLyingPeersGetNoShipData)
{
    Side server("server");
    Side stranger("stranger");
    Side liar("liar", true);
    server.recorder->trust(liar.credentials.ski);
    // The stranger does trust the server, so the refusal can only be the server's doing.
    stranger.recorder->trust(server.credentials.ski);
    liar.recorder->trust(server.credentials.ski);
    ASSERT_TRUE(server.serve());

    ASSERT_EQ(stranger.stack->initialize(), 0);
    ASSERT_TRUE(stranger.stack->connectTo(server.uri(), ""));
    // 1008 is the WebSocket code for a policy violation.
    ASSERT_TRUE(server.recorder->waitFor("close 1008"));
    ASSERT_TRUE(stranger.recorder->waitFor("close"));
    EXPECT_FALSE(contains(server.recorder->snapshot(), "data"));
    EXPECT_FALSE(contains(stranger.recorder->snapshot(), "data"));
    // The server did ask about the stranger and said no, unlike the tests below, where nobody may
    // be asked.
    EXPECT_TRUE(contains(server.recorder->snapshot(), "trust?" + stranger.credentials.ski));

    // The liar's own certificate is refused before anyone is asked to trust it.
    EXPECT_NE(liar.stack->initialize(), 0);

    // Nobody serving: onClose, no hang.
    Side lonely("lonely");
    ASSERT_EQ(lonely.stack->initialize(), 0);
    // true means only that the attempt has begun; the failure arrives later through onClose. 1006
    // is the code for a connection that ended without a close frame and is never sent over the
    // wire.
    ASSERT_TRUE(lonely.stack->connectTo(Uri("wss://[::1]:1/ship/"), ""));
    ASSERT_TRUE(lonely.recorder->waitFor("close 1006"));
    // A URI without TLS is turned down at the call itself.
    EXPECT_FALSE(lonely.stack->connectTo(Uri("ws://[::1]:1/ship/"), ""));
}

// The TLS context is built at the first connection. A key that is not the certificate's makes
// none: the station still announces and listens, and every peer is refused before it is asked
// to trust anyone.
TEST(ShipStack, OwnKeyNotTheCertificatesRefusesEveryPeerBeforeTrust)
{
    Credentials mixed = makeCredentials("mixed");
    // Certificate and key are each well formed but do not belong together. The SKI stays that of
    // the certificate.
    mixed.key = makeCredentials("other").key;
    ShipConfiguration configuration;
    configuration.shipId = "Test-mixed";
    const auto recorder = std::make_shared<Recorder>();
    ShipStack stack(configuration, std::make_shared<Security>(mixed), recorder);
    // Starting has to succeed all the same, since the mismatch comes to light only with the first
    // connection.
    ASSERT_EQ(stack.initialize(), 0);
    EXPECT_EQ(stack.getSki(), mixed.ski);
    ASSERT_TRUE(stack.initializeServer({"::1"}, 0, "/ship/") && stack.startServer());

    Side client("client");
    client.recorder->trust(mixed.ski);
    ASSERT_EQ(client.stack->initialize(), 0);
    const Uri uri("wss://[::1]:" + std::to_string(stack.getServerPort()) + "/ship/");
    // Two rounds show that the refusal repeats and does not depend on being the first connection.
    // As waitFor counts from the beginning, the round number serves as the number of closes
    // expected so far.
    for (long attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(client.stack->connectTo(uri, ""));
        ASSERT_TRUE(recorder->waitFor("close 1008", 15000, attempt));
        ASSERT_TRUE(client.recorder->waitFor("close", 15000, attempt));
    }
    // On both sides the handshake ends before either certificate could be put to a recorder.
    EXPECT_FALSE(contains(recorder->snapshot(), "trust?"));
    EXPECT_FALSE(contains(client.recorder->snapshot(), "trust?"));
    client.stack->shutdown();
    stack.shutdown();
}

TEST(ShipStack, ClientWithoutCertificateIsRefused)
{
    Side server("server");
    ASSERT_TRUE(server.serve());
    const std::string command = "echo | timeout 10 openssl s_client -quiet -connect [::1]:"
                                + std::to_string(server.stack->getServerPort()) + " >/dev/null 2>&1";
    // The exit status does not matter; what counts is what the server recorded. The `timeout` in
    // the command keeps a server that never closes from holding the test.
    std::system(command.c_str());
    ASSERT_TRUE(server.recorder->waitFor("close 1008"));
    // Without a certificate there is no SKI to ask about.
    EXPECT_FALSE(contains(server.recorder->snapshot(), "trust?"));
}

// The credentials as PEM files for openssl s_client; the key file 0600.
struct PemFiles
{
    explicit PemFiles(const Credentials& credentials)
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. The
        // directory is open to its owner only.
        char pattern[] = "/tmp/shiptest-XXXXXX";
        directory = ::mkdtemp(pattern);
        certificate = directory + "/cert.pem";
        key = directory + "/key.pem";
        // The d2i functions move the pointer past what they read, hence a cursor of its own, set
        // anew for the key.
        const unsigned char* cursor = credentials.certificate.data();
        X509* x509 = d2i_X509(nullptr, &cursor, static_cast<long>(credentials.certificate.size()));
        cursor = credentials.key.data();
        EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(credentials.key.size()));
        FILE* file = std::fopen(certificate.c_str(), "w");
        PEM_write_X509(file, x509);
        std::fclose(file);
        // fopen creates files with 0666, and a mask of 077 leaves 0600. The mask applies to the
        // whole process, so it is put back as soon as the file exists.
        const mode_t old = ::umask(077);
        file = std::fopen(key.c_str(), "w");
        ::umask(old);
        PEM_write_PrivateKey(file, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        X509_free(x509);
        EVP_PKEY_free(pkey);
    }
    ~PemFiles() { std::system(("rm -rf " + directory).c_str()); }

    // s_client with our certificate sends the upgrade request, then stays silent (-quiet
    // ignores the end of its input) until the server closes; what the server answered.
    std::string upgrade(uint16_t port, const std::string& protocolLine, int timeoutSeconds) const
    {
        // The backslashes are doubled because the shell's printf, not the C++ compiler, is to turn
        // them into line ends. `protocolLine` brings its own escaped line end; the last one added
        // here is the blank line that ends the header. The text stands in single quotes as
        // printf's format, so it may hold neither a quote nor a percent sign.
        const std::string request = "GET /ship/ HTTP/1.1\\r\\nHost: localhost\\r\\nUpgrade: websocket\\r\\n"
                                    "Connection: Upgrade\\r\\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\n"
                                    "Sec-WebSocket-Version: 13\\r\\n"
                                    + protocolLine + "\\r\\n";
        // s_client's own messages on the error output are dropped, which leaves the bytes the
        // server sent.
        const std::string command = "printf '" + request + "' | timeout " + std::to_string(timeoutSeconds)
                                    + " openssl s_client -quiet -connect [::1]:" + std::to_string(port) + " -cert "
                                    + certificate + " -key " + key + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t read;
            // Runs until s_client ends, because the server closed or the time-out struck, so the
            // call can block for `timeoutSeconds`.
            while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                out.append(buffer, read);
            ::pclose(pipe);
        }
        return out;
    }

    std::string directory;
    std::string certificate;
    std::string key;
};

// A connection's place at the limit is free once its close is reported, not once its node has
// done with the news: an energy manager let in again at once was turned away before.
TEST(ShipStack, ClosedConnectionLeavesItsPlaceBeforeItsNodeIsDone)
{
    // With a limit of one connection, the second can only get in if the first has given up its
    // place.
    Side server("server", false, 1);
    Side client("client");
    server.recorder->trust(client.credentials.ski);
    client.recorder->trust(server.credentials.ski);
    ASSERT_TRUE(server.serve());
    ASSERT_EQ(client.stack->initialize(), 0);
    ASSERT_TRUE(client.stack->connectTo(server.uri(), ""));
    ASSERT_TRUE(server.recorder->waitFor("data"));
    ASSERT_TRUE(client.recorder->waitFor("data"));

    // Closed only once both sides exchange data. It holds the server's onClose alone; the client's
    // recorder keeps its gate open.
    server.recorder->closeGate(true);
    // Opened before the stacks go, which join the held thread.
    struct Opener
    {
        Recorder& recorder;
        // As a destructor this also runs when an ASSERT below leaves the test early.
        ~Opener() { recorder.closeGate(false); }
    } opener{*server.recorder};
    client.recorder->node(0)->close();
    // Visible although the callback is still held, as onClose records before it waits.
    ASSERT_TRUE(server.recorder->waitFor("close 1000"));
    ASSERT_TRUE(client.stack->connectTo(server.uri(), ""));
    // The first connection already left one "data" in each recorder, so the new one shows as the
    // second.
    EXPECT_TRUE(client.recorder->waitFor("data", 15000, 2)) << ::testing::PrintToString(client.recorder->snapshot());
    EXPECT_TRUE(server.recorder->waitFor("data", 1000, 2)) << ::testing::PrintToString(server.recorder->snapshot());
}

TEST(ShipStack, UpgradeWithoutTheShipSubProtocolIsRefused)
{
    Side server("server");
    const Credentials outsider = makeCredentials("outsider");
    // The outsider is trusted, so the missing sub-protocol is the only reason left to refuse it.
    server.recorder->trust(outsider.ski);
    ASSERT_TRUE(server.serve());
    const PemFiles files(outsider);
    const std::string answer = files.upgrade(server.stack->getServerPort(), "Sec-WebSocket-Protocol: chat\\r\\n", 20);
    // The client sees an HTTP error in place of the upgrade, while the server's node is told 1002,
    // the WebSocket code for a protocol error.
    EXPECT_NE(answer.find("HTTP/1.1 400"), std::string::npos) << answer;
    ASSERT_TRUE(server.recorder->waitFor("close 1002"));
    EXPECT_FALSE(contains(server.recorder->snapshot(), "data"));
}

// A peer that completes the upgrade and then stays silent (no connection mode initialisation).
TEST(ShipStack, PeerSilentAfterTheUpgradeIsClosed)
{
    Side server("server");
    const Credentials outsider = makeCredentials("outsider");
    server.recorder->trust(outsider.ski);
    ASSERT_TRUE(server.serve());
    const PemFiles files(outsider);
    const auto started = std::chrono::steady_clock::now();
    // 80 s is longer than the 62 s allowed below, so a pass means that the server closed and not
    // that `timeout` ended the client.
    const std::string answer = files.upgrade(server.stack->getServerPort(), "Sec-WebSocket-Protocol: ship\\r\\n", 80);
    EXPECT_NE(answer.find("HTTP/1.1 101"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Sec-WebSocket-Protocol: ship"), std::string::npos) << answer;
    // One second is enough, since upgrade returns only after the connection has ended.
    ASSERT_TRUE(server.recorder->waitFor("close", 1000));
    // The clock started before the client did, so its start, the TLS handshake and the upgrade all
    // count towards this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(62));
    EXPECT_FALSE(contains(server.recorder->snapshot(), "data"));
}

// What clients that stop mid-handshake leave behind on port 4711's listener: 1,000 that leave
// mid-ClientHello, 200 that stall there (the newest few held until the 10 s handshake
// time-out, each newcomer closing the oldest) and 200 trusted ones that stall mid-upgrade
// after TLS (four at the places until the time-out, the rest refused once trusted), and 200
// trusted clients whose upgrade is answered: the resident set stays within 8 MB. Fewer than on the plain
// listeners: each connection is a thread and a handshake.
TEST(ShipStack, ClientsThatStopMidHandshakeHoldNothing)
{
    ::signal(SIGPIPE, SIG_IGN);
    Side server("server");
    const Credentials peer = makeCredentials("peer");
    server.recorder->trust(peer.ski);
    // Not serve(), which would name ::1 as the only address; here the list is empty.
    ASSERT_TRUE(server.stack->initialize() == 0 && server.stack->initializeServer({}, 0, "/ship/")
                && server.stack->startServer());
    // One context for all the clients. Each connection makes its own SSL object from it.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(SSL_CTX_use_certificate_ASN1(context, int(peer.certificate.size()), peer.certificate.data()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_EC, context, peer.key.data(), long(peer.key.size())), 1);
    const std::string upgrade = "GET /ship/ HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Protocol: ship\r\n\r\n";
    // A TLS client with the trusted certificate sends the first `bytes` of the upgrade; what
    // came back before the server's answer ended.
    const auto exchange = [&](int fd, std::size_t bytes, bool readAnswer) {
        SSL* ssl = SSL_new(context);
        // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and closing it
        // remains the caller's task.
        SSL_set_fd(ssl, fd);
        std::string answer;
        // Handshake, write and read follow each other, and any failure gives an empty answer,
        // which `complete` counts as not served. Without readAnswer the exchange ends with the
        // request as far as it was sent.
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, upgrade.data(), int(bytes)) == int(bytes) && readAnswer) {
            char chunk[1024];
            for (int n; answer.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, chunk, sizeof chunk)) > 0;)
                answer.append(chunk, std::size_t(n));
        }
        SSL_free(ssl); // sends nothing: the descriptor stays as it was
        return answer;
    };
    stationtest::SoakPlan plan;
    plan.port = server.stack->getServerPort();
    // The length is given because the text holds a zero byte, where the constructor without a
    // length would stop.
    plan.partial = std::string("\x16\x03\x01\x02\x00\x01", 6);
    plan.halfOpen = 1000;
    plan.slow = 200;
    plan.completeRequests = 200;
    plan.complete = [&](int fd) { return exchange(fd, upgrade.size(), true).rfind("HTTP/1.1 101", 0) == 0; };
    // Leaves ample room over the 10 s handshake time-out.
    plan.slowDropWithinMs = 30000;
    // Copied once the port, the number of slow clients and the time allowed are set, so the second
    // plan shares them. With the two counts below at 0, only its 200 slow clients remain.
    stationtest::SoakPlan midUpgrade = plan;
    midUpgrade.halfOpen = 0;
    midUpgrade.completeRequests = 0;
    midUpgrade.begin = [&](int fd) {
        exchange(fd, 40, false);
        return true;
    };
    // A run before the measurement, so that what is allocated once and then kept, such as
    // OpenSSL's own tables, is already part of `before`.
    stationtest::soakListener(stationtest::warmUpOf(plan, 100));
    // Gives freed heap pages back to the system. Done before both readings, so that they compare
    // memory in use and not what malloc holds in reserve.
    malloc_trim(0);
    const long before = stationtest::residentKiB(getpid());
    const stationtest::SoakResult result = stationtest::soakListener(plan);
    stationtest::expectSoakServed(plan, result);
    stationtest::expectSoakServed(midUpgrade, stationtest::soakListener(midUpgrade));
    // The listener stops before the second reading, so connections still winding down do not count
    // as growth.
    server.stack->stopServer();
    malloc_trim(0);
    const long after = stationtest::residentKiB(getpid());
    stationtest::expectResidentGrowthBelow(before, after, 8 * 1024);
    // Freed after the second reading, so the context weighs the same in both.
    SSL_CTX_free(context);
}

TEST(ShipStack, ShutdownWithOpenConnectionsJoinsEverything)
{
    Side server("server");
    Side client("client");
    server.recorder->trust(client.credentials.ski);
    client.recorder->trust(server.credentials.ski);
    ASSERT_TRUE(server.serve());
    ASSERT_EQ(client.stack->initialize(), 0);
    ASSERT_TRUE(client.stack->connectTo(server.uri(), ""));
    ASSERT_TRUE(server.recorder->waitFor("data"));
    ASSERT_TRUE(client.recorder->waitFor("data"));
    const auto started = std::chrono::steady_clock::now();
    server.stack->shutdown();
    // Checked without waiting: by the time shutdown returns, the node must have had its onClose.
    EXPECT_TRUE(contains(server.recorder->snapshot(), "close"));
    // The other side has to see an orderly close, not a lost connection, which would be 1006.
    ASSERT_TRUE(client.recorder->waitFor("close 1000"));
    client.stack->shutdown();
    // The bound covers both shutdowns and the client's wait in between.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// ---- The addresses trusted peers came from, kept in the working directory ----

const std::string kSkiA(40, 'a');
const std::string kSkiB = "0123456789abcdef0123456789abcdef01234567";

// Joined as plain text without escaping, so wrong values go in unchanged, but the arguments must
// hold no quotes or backslashes.
std::string keptEntry(const std::string& address, const std::string& ski, const std::string& shipId)
{
    return R"({"address":")" + address + R"(","ski":")" + ski + R"(","shipId":")" + shipId + R"("})";
}

// No entries give {"trustedAddresses":[]}, which is a valid list, unlike an empty text.
std::string keptList(const std::vector<std::string>& entries)
{
    std::string out = R"({"trustedAddresses":[)";
    for (size_t i = 0; i < entries.size(); ++i)
        out += (i ? "," : "") + entries[i];
    return out + "]}";
}

// The reader takes at most four peers that read whole and never a spoilt file's guess: what it
// takes, in order, and whether it says the text is no kept list.
TEST(ShipKeptAddresses, ReaderTakesWhatReadsWholeAndNothingElse)
{
    const std::string good = keptList({keptEntry("127.0.0.1", kSkiA, "HEMS-1"), keptEntry("fe80::1", kSkiB, "HEMS-2")});
    // `problem` means that the text as a whole is refused, `skipped` counts entries left out while
    // the others are kept. The overlong case is a good list followed by 9,000 spaces, so only its
    // length can be at fault.
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> addresses;
        bool problem;
        int skipped;
    } cases[] = {
        {"two peers", good, {"127.0.0.1", "fe80::1"}, false, 0},
        {"a mapped IPv4 address", keptList({keptEntry("::ffff:10.0.0.7", kSkiA, "x")}), {"10.0.0.7"}, false, 0},
        {"empty", "", {}, true, 0},
        {"cut short", good.substr(0, good.size() / 2), {}, true, 0},
        {"garbage", std::string("\x00\xff{[\"", 5), {}, true, 0},
        {"not an object", "[" + keptEntry("127.0.0.1", kSkiA, "x") + "]", {}, true, 0},
        {"no list", R"({"addresses":[]})", {}, true, 0},
        {"a list that is no array", R"({"trustedAddresses":{}})", {}, true, 0},
        {"longer than the bound", keptList({keptEntry("127.0.0.1", kSkiA, "x")}) + std::string(9000, ' '), {}, true, 0},
        {"an address that is none", keptList({keptEntry("300.1.1.1", kSkiA, "x"), keptEntry("::1", kSkiB, "y")}), {"::1"}, false, 1},
        {"an SKI in capitals", keptList({keptEntry("127.0.0.1", std::string(40, 'A'), "x")}), {}, false, 1},
        {"an SKI cut short", keptList({keptEntry("127.0.0.1", kSkiB.substr(1), "x")}), {}, false, 1},
        {"an empty SHIP identifier", keptList({keptEntry("127.0.0.1", kSkiA, "")}), {}, false, 1},
        {"a SHIP identifier too long", keptList({keptEntry("127.0.0.1", kSkiA, std::string(257, 'i'))}), {}, false, 1},
        {"a number for a text", keptList({R"({"address":"127.0.0.1","ski":1,"shipId":"x"})"}), {}, false, 1},
        {"a key missing", keptList({R"({"address":"127.0.0.1","shipId":"x"})"}), {}, false, 1},
        {"an address twice", keptList({keptEntry("127.0.0.1", kSkiA, "x"), keptEntry("127.0.0.1", kSkiB, "y")}), {"127.0.0.1"}, false, 1},
        {"six peers",
         keptList({keptEntry("127.0.0.1", kSkiA, "x"), keptEntry("127.0.0.2", kSkiA, "x"), keptEntry("127.0.0.3", kSkiA, "x"),
                   keptEntry("127.0.0.4", kSkiA, "x"), keptEntry("127.0.0.5", kSkiA, "x"), keptEntry("127.0.0.6", kSkiA, "x")}),
         {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, false, 2},
    };
    for (const auto& c : cases) {
        const kept::Reading reading = kept::parse(c.text);
        std::vector<std::string> addresses;
        for (const kept::Peer& peer : reading.peers)
            addresses.push_back(kept::addressText(peer.address));
        EXPECT_EQ(addresses, c.addresses) << c.name;
        EXPECT_EQ(!reading.problem.empty(), c.problem) << c.name << ": " << reading.problem;
        // Of six peers four are taken and two counted here. An address given twice is taken once
        // and counts one.
        EXPECT_EQ(reading.skipped, c.skipped) << c.name;
        // What is taken writes back to the same.
        const kept::Reading again = kept::parse(kept::text(reading.peers));
        EXPECT_TRUE(again.problem.empty() && again.skipped == 0 && again.peers.size() == reading.peers.size()) << c.name;
    }
    const kept::Reading two = kept::parse(good);
    ASSERT_EQ(two.peers.size(), 2u);
    EXPECT_EQ(two.peers[1].ski, kSkiB);
    EXPECT_EQ(two.peers[1].shipId, "HEMS-2");
}

// Appends the stack's lines to a list it only refers to. The logger takes ownership of the
// consumer, so the list and its mutex live in StackLog, where the test can still reach them.
class LogLines : public zez_logging::Logger::ConsumerInterface
{
public:
    explicit LogLines(std::vector<std::string>& lines, std::mutex& mutex) : m_lines(lines), m_mutex(mutex) {}
    void onLog(const zez_logging::Logger::Message& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(message.getText());
    }
    // StackLog unregisters by this very text, so the two must stay the same.
    std::string getId() const override { return "kept-test"; }

private:
    std::vector<std::string>& m_lines;
    std::mutex& m_mutex;
};

// Stack lines while it lives.
class StackLog
{
public:
    // Lines logged earlier are not seen, so create this before the stack whose start-up lines
    // matter.
    StackLog() { zez_logging::Logger::registerConsumer(std::make_unique<LogLines>(m_lines, m_mutex)); }
    // The body of a destructor runs before the members go, so the consumer is taken off while the
    // list still exists. The identifier is fixed, so keep one of these at a time.
    ~StackLog() { zez_logging::Logger::unregisterConsumer("kept-test"); }
    long count(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Matches anywhere in a line, unlike the recorder's prefix match.
        return std::count_if(m_lines.begin(), m_lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

std::string fileText(const std::string& path)
{
    // A missing file gives an empty text, which kept::parse reads as no peers, so a test can start
    // polling before the file exists.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    // 0 when there is no such file. A new file moved into place under the same name brings its own
    // inode, so a changed number shows that it was replaced.
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class ShipKeptAddressesStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/shipkept-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        // The "state" directory is not created here. The restart test leaves that to the stack,
        // while the spoilt-file test makes it to place its file.
        file = directory + "/state/ship-trusted-addresses.json";
    }
    void TearDown() override { std::system(("rm -rf " + directory).c_str()); }

    // The client comes to the server up to data exchange on both sides, then closes.
    static void serveOnce(Side& server, Side& client)
    {
        // Recorders keep everything from earlier rounds, and one client may visit several servers,
        // so all counts are taken before connecting and each wait asks for one more. The number of
        // the client's connects so far is also the index of its next node: after one visit that is
        // node(1).
        const long nodes = count(client, "connect");
        const long serverData = count(server, "data");
        const long serverCloses = count(server, "close");
        const long clientData = count(client, "data");
        // An ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_TRUE(client.stack->connectTo(server.uri(), ""));
        ASSERT_TRUE(server.recorder->waitFor("data", 15000, serverData + 1));
        ASSERT_TRUE(client.recorder->waitFor("data", 15000, clientData + 1));
        const std::shared_ptr<ShipNode> node = client.recorder->node(static_cast<size_t>(nodes));
        ASSERT_TRUE(node);
        node->close();
        ASSERT_TRUE(server.recorder->waitFor("close", 15000, serverCloses + 1));
    }
    static long count(Side& side, const std::string& prefix)
    {
        const std::vector<std::string> events = side.recorder->snapshot();
        return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    // The server's stack, as started again on the same directory and credentials, pairing the
    // client (or not).
    std::unique_ptr<Side> server(const Credentials* same, const std::string& pairedClient)
    {
        // With `same` null the server gets new credentials, and the client then has to be told to
        // trust their SKI.
        auto side = std::make_unique<Side>("server", false, 4, directory + "/state", same);
        if (!pairedClient.empty()) {
            // Two separate trusts: the recorder's, by SKI, lets the connection through, while the
            // handler's pair of SKI and SHIP identifier decides whether a kept address still
            // counts. An empty SKI sets neither.
            side->recorder->trust(pairedClient);
            side->security->paired.insert(pairedClient + "/Test-client");
        }
        return side;
    }

    std::string directory;
    std::string file;
};

// The address a trusted peer came from goes into the working directory once, with the peer's
// SKI and SHIP identifier; the same peer again writes nothing; a stack started again on it takes
// the address while the security handler still trusts that peer, and drops it once it does not.
TEST_F(ShipKeptAddressesStack, AddressOfATrustedPeerOutlastsARestartWhileThePeerIsTrusted)
{
    Side client("client");
    StackLog log;
    std::unique_ptr<Side> first = server(nullptr, client.credentials.ski);
    client.recorder->trust(first->credentials.ski);
    ASSERT_TRUE(first->serve());
    ASSERT_EQ(client.stack->initialize(), 0);
    ASSERT_NO_FATAL_FAILURE(serveOnce(*first, client));
    // The file may be written only after the connection has closed, hence the polling.
    ASSERT_TRUE(stationtest::waitFor([&] { return kept::parse(fileText(file)).peers.size() == 1; }, 5000)) << fileText(file);
    const kept::Reading reading = kept::parse(fileText(file));
    EXPECT_EQ(kept::addressText(reading.peers[0].address), "::1");
    EXPECT_EQ(reading.peers[0].ski, client.credentials.ski);
    EXPECT_EQ(reading.peers[0].shipId, "Test-client");
    const ino_t written = inodeOf(file);
    ASSERT_NO_FATAL_FAILURE(serveOnce(*first, client));
    EXPECT_EQ(inodeOf(file), written) << "written again for the same peer";
    // The restarted server needs the same certificate, or the client would not know its SKI.
    const Credentials credentials = first->credentials;
    // Shut down before the next stack starts on the same directory.
    first->stack->shutdown();

    std::unique_ptr<Side> again = server(&credentials, client.credentials.ski);
    ASSERT_TRUE(again->serve());
    // Looked up right after the start, so the address must have been taken while starting and not
    // through a new visit.
    EXPECT_EQ(log.count("kept trusted address ::1 of " + client.credentials.ski), 1);
    EXPECT_EQ(log.count("dropped: no longer trusted"), 0);
    ASSERT_NO_FATAL_FAILURE(serveOnce(*again, client));
    again->stack->shutdown();

    // Unpaired meanwhile: the address counts no more.
    std::unique_ptr<Side> unpaired = server(&credentials, "");
    // Initialising is enough to have the kept address checked; no listener is needed.
    ASSERT_EQ(unpaired->stack->initialize(), 0);
    // The log spans all three stacks, so a count of 1 also shows that the earlier two never
    // dropped it.
    EXPECT_EQ(log.count("kept trusted address ::1 of " + client.credentials.ski + " dropped: no longer trusted"), 1);
    client.stack->shutdown();
}

// A kept file that cannot be read, or reads as no kept list, is said once and taken as none:
// the stack serves the trusted peer all the same, and the file holds that peer afterwards.
TEST_F(ShipKeptAddressesStack, SpoiltFileIsSaidOnceAndWrittenAnewByTheNextTrustedPeer)
{
    // This entry names another SKI than the client's, so anything taken from a spoilt file could
    // be told from what is written later.
    const std::string whole = keptList({keptEntry("127.0.0.9", kSkiA, "Test-client")});
    const struct
    {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"empty", "", "(not JSON)"},
        {"cut short", whole.substr(0, whole.size() - 7), "(not JSON)"},
        {"garbage", std::string("\x1f\x8b\x08\x00 {{", 8), "(not JSON)"},
        {"no kept list", R"({"trustedAddresses":"127.0.0.9"})", "(no list \"trustedAddresses\")"},
        {"too long", whole + std::string(9000, '\n'), "(longer than 8192 bytes)"},
    };
    Side client("client");
    ASSERT_EQ(client.stack->initialize(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stack has not run yet for the first case, so the directory has to be made before the
        // file.
        ASSERT_EQ(std::system(("mkdir -p " + directory + "/state").c_str()), 0);
        {
            // The block closes the stream, and so writes the file out, before the stack reads it.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        // Made anew for each case, so every count starts from zero.
        StackLog log;
        std::unique_ptr<Side> spoilt = server(nullptr, client.credentials.ski);
        client.recorder->trust(spoilt->credentials.ski);
        ASSERT_TRUE(spoilt->serve());
        EXPECT_EQ(log.count("kept trusted addresses " + file + " unreadable " + c.said + ", none taken"), 1);
        // The blank after "address" matters: it keeps the "kept trusted addresses" line just
        // counted from matching.
        EXPECT_EQ(log.count("kept trusted address "), 0);
        ASSERT_NO_FATAL_FAILURE(serveOnce(*spoilt, client));
        // None of the spoilt texts reads as a peer, so finding one means that the file was written
        // anew.
        ASSERT_TRUE(stationtest::waitFor([&] { return kept::parse(fileText(file)).peers.size() == 1; }, 5000));
        EXPECT_EQ(kept::parse(fileText(file)).peers[0].ski, client.credentials.ski);
        spoilt->stack->shutdown();
        // Counted again after shutdown: neither the visit nor the writing may repeat the
        // complaint.
        EXPECT_EQ(log.count("unreadable"), 1);
    }
    // A directory in the file's place: unreadable, and the trusted peer is served without it.
    std::system(("rm -rf " + file + " && mkdir -p " + file).c_str());
    StackLog log;
    std::unique_ptr<Side> blocked = server(nullptr, client.credentials.ski);
    client.recorder->trust(blocked->credentials.ski);
    ASSERT_TRUE(blocked->serve());
    // The system's own reason follows the colon and is left out of the match.
    EXPECT_EQ(log.count("kept trusted addresses " + file + " unreadable (cannot read it: "), 1);
    ASSERT_NO_FATAL_FAILURE(serveOnce(*blocked, client));
    // Writing fails too, as the name is taken by a directory. That has to be logged, while the
    // visit above has gone through as usual.
    EXPECT_TRUE(stationtest::waitFor([&] { return log.count("cannot keep the trusted addresses in " + file) == 1; }, 5000));
    blocked->stack->shutdown();
    client.stack->shutdown();
}

} // namespace

namespace {

// Discovery against a real avahi-daemon in the test's network namespace, with avahi-browse
// and avahi-publish as the other mDNS peers.
class Found : public zez_ship_discovery::ShipDiscoveryListener
{
public:
    void onServiceAdded(const zez_ship_discovery::ShipService& service) override { add("added", service); }
    void onServiceRemoved(const zez_ship_discovery::ShipService& service) override { add("removed", service); }
    void onOwnServiceRegistered(const zez_ship_discovery::ShipService& service) override { add("own", service); }
    void onOwnServiceRemoved(const zez_ship_discovery::ShipService& service) override { add("ownRemoved", service); }

    bool waitFor(const std::string& what, const std::string& instance, zez_ship_discovery::ShipService& out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Searches everything recorded so far, so an event that came before the call is found at
        // once, and the first match wins. `out` changes only on success.
        return m_changed.wait_for(lock, std::chrono::seconds(15), [&] {
            for (const auto& [event, service] : m_events)
                if (event == what && service.instanceName == instance) {
                    out = service;
                    return true;
                }
            return false;
        });
    }

private:
    void add(const char* what, const zez_ship_discovery::ShipService& service)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stores a copy of the service, so it can still be read after the callback has returned.
        m_events.emplace_back(what, service);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, zez_ship_discovery::ShipService>> m_events;
};

TEST(ShipDiscoveryLive, AnnouncesBrowsesAndConnectsToAFoundPeer)
{
    // Checked first, so that no daemon is started when the test has to be skipped.
    if (!eebustest::ownNetworkNamespace())
        GTEST_SKIP() << "needs a network namespace of its own (ctest runs it in one)";
    eebustest::AvahiDaemon avahi;
    ASSERT_TRUE(avahi.start());

    auto found = std::make_shared<Found>();
    zez_ship_discovery::ShipDiscovery discovery("_ship._tcp", "", found);
    discovery.setBrand("Demo");
    discovery.setType("EVSE");
    discovery.setModel("Box");
    discovery.setServiceInstanceLabel("Demo Wallbox");
    const std::string ownSki(40, 'a');
    // true means that the registration was accepted for processing; the "own" event awaited below
    // confirms it.
    ASSERT_TRUE(discovery.registerService("Demo-EVSE-42", "/ship/", ownSki, "", 4712));
    zez_ship_discovery::ShipService service;
    ASSERT_TRUE(found->waitFor("own", "Demo Wallbox", service));
    EXPECT_TRUE(discovery.isServiceRegistered());
    // -r resolves each service, -p prints lines that can be parsed, and -t ends the command once
    // the known ones are listed.
    const std::string browsed = eebustest::commandOutput("timeout 10 avahi-browse -rpt _ship._tcp");
    // The quotes belong to the search: avahi-browse prints each TXT entry in quotes, so an entry
    // has to match whole and not as part of a longer one.
    for (const std::string& key : {"\"ski=" + ownSki + "\"", std::string("\"id=Demo-EVSE-42\""), std::string("\"path=/ship/\""),
                                   std::string("\"txtvers=1\""), std::string("\"register=false\""), std::string("\"brand=Demo\""),
                                   std::string("\"type=EVSE\""), std::string("\"model=Box\"")})
        EXPECT_NE(browsed.find(key), std::string::npos) << key << " in " << browsed;
    // In this output avahi-browse writes special characters as a backslash and three decimal
    // digits; 032 is the space in "Demo Wallbox".
    EXPECT_NE(browsed.find("Demo\\032Wallbox"), std::string::npos) << browsed;

    // A SHIP server announced by avahi-publish: found, connected to, gone again.
    Side server("server");
    Side client("client");
    server.recorder->trust(client.credentials.ski);
    client.recorder->trust(server.credentials.ski);
    ASSERT_EQ(server.stack->initialize(), 0);
    ASSERT_TRUE(server.stack->initializeServer({}, 0, "/ship/"));
    ASSERT_TRUE(server.stack->startServer());
    ASSERT_EQ(client.stack->initialize(), 0);
    // Started before the peer is published, so the peer has to be noticed as it appears.
    ASSERT_TRUE(discovery.startServiceResolver());
    // `exec` puts avahi-publish in the shell's place, so the process number from fork is the
    // publisher's own and the signal below reaches it.
    const std::string publish = "exec avahi-publish -s Peer _ship._tcp " + std::to_string(server.stack->getServerPort())
                                + " txtvers=1 id=Test-server path=/ship/ ski=" + server.credentials.ski
                                + " register=false >/dev/null 2>&1";
    // The command text is built before the fork, because the child of a process with several
    // threads should do little more than exec. If that fails, _exit leaves without running the
    // test program's exit handlers.
    const pid_t publisher = ::fork();
    if (publisher == 0) {
        ::execl("/bin/sh", "sh", "-c", publish.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kept and not asserted here: leaving the test now would leave the publisher running.
    const bool added = found->waitFor("added", "Peer", service);
    if (added) {
        EXPECT_EQ(service.ski, server.credentials.ski);
        EXPECT_EQ(service.shipId, "Test-server");
        EXPECT_EQ(service.port, server.stack->getServerPort());
        const bool v6 = service.address.find(':') != std::string::npos;
        const Uri uri("wss://" + (v6 ? "[" + service.address + "]" : service.address) + ":"
                      + std::to_string(service.port) + service.path);
        EXPECT_TRUE(client.stack->connectTo(uri, ""));
        EXPECT_TRUE(client.recorder->waitFor("data"));
    }
    // Ending the publisher withdraws its service, which is what the "removed" event below waits
    // for. The child is then reaped, so no zombie is left.
    stationtest::signalChild(publisher, SIGTERM);
    ::waitpid(publisher, nullptr, 0);
    // Only now, with the publisher gone, may the test stop early.
    ASSERT_TRUE(added);
    EXPECT_TRUE(found->waitFor("removed", "Peer", service));

    discovery.unregisterService();
    // The withdrawal of our own record is reported through the listener as well, so it is awaited
    // before the resolver is stopped.
    EXPECT_TRUE(found->waitFor("ownRemoved", "Demo Wallbox", service));
    discovery.stopServiceResolver();
    client.stack->shutdown();
    server.stack->shutdown();
}

} // namespace
