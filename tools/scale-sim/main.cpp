// vesotrek-scale-sim: a simulated checkweigher (or a fleet of them) on loopback addresses.

#include "ScaleSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Prints the message to standard error with the program's name in front and ends the process with
// exit status 2. It calls std::exit, so no destructors of local objects run; scales or sockets
// made before a failure are left to the operating system.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "vesotrek-scale-sim: %s\n", qPrintable(message));
    std::exit(2);
}

std::string str(const QString &s)
{
    // Converts to UTF-8 for the std::string fields of SimOptions and the simulator's interfaces.
    return s.toStdString();
}

int toInt(const QString &text, const QString &what)
{
    bool ok = false;
    // QString::toInt clears ok for empty text, for text that is not a plain integer, and for
    // values outside the range of int, so each of these ends the program here rather than being
    // read as zero.
    const int value = text.toInt(&ok);
    if (!ok)
        fail(what + QStringLiteral(": not a number: ") + text);
    return value;
}

// "endpoint=number" pairs, repeated options.
template <typename Map>
void parsePairs(const QStringList &values, Map &out, const QString &what)
{
    // Each value of a repeatable option such as --delay-for becomes one map entry. A name given
    // twice keeps the value that comes last, because the later assignment overwrites the earlier
    // one.
    for (const QString &v : values) {
        // The split is at the first '=', so "a=b=1" leaves "b=1" as the number and fails.
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        // indexOf gives -1 when there is no '=' and 0 when the name is empty; both are rejected.
        if (eq <= 0)
            fail(what + QStringLiteral(": expected NAME=NUMBER: ") + v);
        const QString key = v.left(eq);
        const int number = toInt(v.mid(eq + 1), what);
        // Maps keyed by int, such as the page numbers of --page-status, also need their key to be
        // a number. The branch that does not apply is discarded at compile time, so the same
        // template serves both kinds of map.
        if constexpr (std::is_same_v<typename Map::key_type, int>)
            out[toInt(key, what)] = number;
        else
            out[str(key)] = number;
    }
}

quint32 ipv4(const QString &text, const QString &what)
{
    in_addr address{};
    // inet_pton returns 1 only for a full dotted quad. Shorter forms such as "127.1", text of the
    // wrong family and empty text all fail.
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
        fail(what + QStringLiteral(": not an IPv4 address: ") + text);
    return ntohl(address.s_addr);
}

std::string ipv4Text(quint32 value)
{
    in_addr address{};
    // Reverses ipv4(): the host-order integer goes back to network order before formatting.
    address.s_addr = htonl(value);
    // INET_ADDRSTRLEN holds the longest dotted quad and its terminator, so inet_ntop cannot run
    // short of room here.
    char buffer[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address, buffer, sizeof buffer);
    return buffer;
}

// Answers the search datagram "requestLintor" with "responseLintor:" + id, from each scale's
// own address and port, so the sender's address and port name the scale.
void runUdpResponder(const std::vector<std::pair<std::string, std::string>> &endpoints, int port)
{
    // fds and ids are parallel vectors: the socket at index i answers with ids[i].
    std::vector<pollfd> fds;
    std::vector<std::string> ids;
    for (const auto &[address, id] : endpoints) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            fail(QStringLiteral("cannot open a UDP socket"));
        if (address == "0.0.0.0") {
            int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        // Any bind failure ends the program before READY is printed, so a caller waiting for READY
        // never sees a partly started responder.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            fail(QStringLiteral("cannot bind UDP %1:%2").arg(QString::fromStdString(address)).arg(port));
        fds.push_back({fd, POLLIN, 0});
        ids.push_back(id);
    }
    // The lambda copies both vectors, so the thread keeps them after this function returns. The
    // thread is detached and loops forever; its sockets are never closed and live as long as the
    // process.
    std::thread([fds, ids]() mutable {
        char buffer[16385];
        for (;;) {
            // A negative timeout blocks until some socket is readable. A failed poll, such as one
            // interrupted by a signal, is simply retried.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n =
                    ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
                // Only a datagram exactly 13 bytes long with exactly these bytes is answered.
                // Longer datagrams that merely start with the word, and failed reads where n is
                // negative, get no reply.
                if (n == 13 && std::memcmp(buffer, "requestLintor", 13) == 0) {
                    const std::string reply = "responseLintor:" + ids[i];
                    ::sendto(fds[i].fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
                }
            }
        }
    }).detach();
}

} // namespace

// Reads the options into SimOptions and works out the addresses to serve. It then builds and binds
// one SimulatedScale per address, starts the UDP responder and the HTTP serving, prints READY with
// the number of scales, and sleeps for good.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesotrek-scale-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated checkweigher for tests and demos: the HTTP service (GET /get_scalesInfo, "
                       "DELETE /clear_*, multipart POST /set_*, GET /get_reportTable) and the UDP search reply, "
                       "on a loopback address. Prints \"READY\" on standard output once it listens."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options = {
        {QStringLiteral("address"), QStringLiteral("Address to listen on (default 127.0.0.2)."), QStringLiteral("ip")},
        {QStringLiteral("port"), QStringLiteral("HTTP and UDP port (default 5001)."), QStringLiteral("port")},
        {QStringLiteral("fleet"),
         QStringLiteral(
             "Run one scale per address of a range such as 127.0.1.1-127.0.1.250; codes count up from --code (default 1)."),
         QStringLiteral("range")},
        {QStringLiteral("threads"), QStringLiteral("HTTP worker threads per scale (default 4, 2 in a fleet)."),
         QStringLiteral("n")},
        {QStringLiteral("no-udp"), QStringLiteral("Do not answer the UDP search.")},
        {QStringLiteral("udp-bind"),
         QStringLiteral("Address of the UDP responder (default: the scale's own; 0.0.0.0 to hear broadcasts)."),
         QStringLiteral("ip")},
        {QStringLiteral("code"), QStringLiteral("Scale code reported as \"scalesCode\" (default 12)."),
         QStringLiteral("code")},
        {QStringLiteral("no-code"), QStringLiteral("Leave \"scalesCode\" out of the status answer.")},
        {QStringLiteral("id"), QStringLiteral("Id sent in the UDP reply (default: the code)."), QStringLiteral("id")},
        {QStringLiteral("mode"), QStringLiteral("Packing mode (default 1)."), QStringLiteral("n")},
        {QStringLiteral("task-number"), QStringLiteral("Current task number."), QStringLiteral("text")},
        {QStringLiteral("task-quantity"), QStringLiteral("Units in the task."), QStringLiteral("n")},
        {QStringLiteral("quantity"), QStringLiteral("Units packed."), QStringLiteral("n")},
        {QStringLiteral("pack-code"), QStringLiteral("Current goods code."), QStringLiteral("text")},
        {QStringLiteral("pack-name"), QStringLiteral("Current goods name."), QStringLiteral("text")},
        {QStringLiteral("operator-code"), QStringLiteral("Current operator code."), QStringLiteral("text")},
        {QStringLiteral("operator-name"), QStringLiteral("Current operator name."), QStringLiteral("text")},
        {QStringLiteral("state-file"),
         QStringLiteral(
             "JSON object read on every status request; its members replace the status fields (null leaves a key out). In a fleet a member named after a scale's address applies to that scale."),
         QStringLiteral("file")},
        {QStringLiteral("info-body"),
         QStringLiteral("File whose bytes are the status answer as they are, read on every request."),
         QStringLiteral("file")},
        {QStringLiteral("journal"), QStringLiteral("Generate a journal of n registrations."), QStringLiteral("n")},
        {QStringLiteral("journal-start"),
         QStringLiteral("Date and time before the first generated registration (default 2024-03-05 08:00:00)."),
         QStringLiteral("datetime")},
        {QStringLiteral("journal-file"),
         QStringLiteral("Serve the registrations of this journal JSON file, as written."), QStringLiteral("file")},
        {QStringLiteral("record-dir"),
         QStringLiteral(
             "Write requests.log and every posted file (numbered: 0001-name) here; a fleet uses one sub-folder per address."),
         QStringLiteral("dir")},
        {QStringLiteral("delay"), QStringLiteral("Wait this long before every answer."), QStringLiteral("ms")},
        {QStringLiteral("delay-for"),
         QStringLiteral("Wait before answering one endpoint, e.g. get_scalesInfo=5000 (repeatable)."),
         QStringLiteral("endpoint=ms")},
        {QStringLiteral("status-for"),
         QStringLiteral("Answer one endpoint with this status, e.g. get_scalesInfo=404 (repeatable)."),
         QStringLiteral("endpoint=status")},
        {QStringLiteral("page-status"),
         QStringLiteral("Answer journal page p (offset / count) with this status (repeatable)."),
         QStringLiteral("page=status")},
        {QStringLiteral("fail-first"), QStringLiteral("Answer the first n requests with --fail-status."),
         QStringLiteral("n")},
        {QStringLiteral("fail-status"), QStringLiteral("Status of the failed requests (default 500)."),
         QStringLiteral("status")},
        {QStringLiteral("fail-first-for"),
         QStringLiteral(
             "Answer the first n requests to one endpoint with --fail-status, e.g. clear_packTable=1 (repeatable)."),
         QStringLiteral("endpoint=n")},
        {QStringLiteral("close-for"),
         QStringLiteral("Close the connection in the middle of the answer of this endpoint (repeatable)."),
         QStringLiteral("endpoint")},
        {QStringLiteral("non-json-for"), QStringLiteral("Answer this endpoint 200 with an HTML body (repeatable)."),
         QStringLiteral("endpoint")},
        {QStringLiteral("oversize-for"),
         QStringLiteral("Answer this endpoint with a JSON body of this many bytes (repeatable)."),
         QStringLiteral("endpoint=bytes")},
        {QStringLiteral("drip-for"),
         QStringLiteral(
             "Send the answer of this endpoint one byte at a time, ms apart, e.g. get_scalesInfo=1000 (repeatable)."),
         QStringLiteral("endpoint=ms")},
        {QStringLiteral("endless-pages"),
         QStringLiteral("Never end the journal: every page is answered 206 and holds registrations, the journal "
                        "repeated (none when it is empty).")},
        {QStringLiteral("drop-for"),
         QStringLiteral("Cut the connection of this endpoint's requests before any answer (repeatable)."),
         QStringLiteral("endpoint")},
    };
    parser.addOptions(options);
    // process() handles --help itself and exits on unknown options or missing option values, so
    // the code below sees only options that parsed.
    parser.process(app);

    SimOptions o;
    if (parser.isSet(QStringLiteral("address")))
        o.address = str(parser.value(QStringLiteral("address")));
    if (parser.isSet(QStringLiteral("port")))
        o.port = toInt(parser.value(QStringLiteral("port")), QStringLiteral("--port"));
    if (parser.isSet(QStringLiteral("fleet"))) {
        // Splitting on '-' demands exactly one dash. The two halves are checked as IPv4 addresses
        // only later, when the address list is built.
        const QStringList range = parser.value(QStringLiteral("fleet")).split(QLatin1Char('-'));
        if (range.size() != 2)
            fail(QStringLiteral("--fleet: expected FIRST-LAST"));
        o.fleetFirst = str(range[0]);
        o.fleetLast = str(range[1]);
        // The fleet default of two threads is set before --threads is read, so an explicit
        // --threads still overrides it.
        o.threads = 2;
    }
    if (parser.isSet(QStringLiteral("threads")))
        o.threads = toInt(parser.value(QStringLiteral("threads")), QStringLiteral("--threads"));
    o.udp = !parser.isSet(QStringLiteral("no-udp"));
    o.endlessPages = parser.isSet(QStringLiteral("endless-pages"));
    // value() gives an empty string for an option that was not set. An empty udpBind later means
    // each scale answers on its own address.
    o.udpBind = str(parser.value(QStringLiteral("udp-bind")));
    o.codeGiven = parser.isSet(QStringLiteral("code"));
    if (o.codeGiven)
        o.code = str(parser.value(QStringLiteral("code")));
    o.noCode = parser.isSet(QStringLiteral("no-code"));
    o.id = str(parser.value(QStringLiteral("id")));
    if (parser.isSet(QStringLiteral("mode")))
        o.mode = toInt(parser.value(QStringLiteral("mode")), QStringLiteral("--mode"));
    if (parser.isSet(QStringLiteral("task-number")))
        o.taskNumber = str(parser.value(QStringLiteral("task-number")));
    if (parser.isSet(QStringLiteral("task-quantity")))
        o.taskQuantity = toInt(parser.value(QStringLiteral("task-quantity")), QStringLiteral("--task-quantity"));
    if (parser.isSet(QStringLiteral("quantity")))
        o.quantity = toInt(parser.value(QStringLiteral("quantity")), QStringLiteral("--quantity"));
    if (parser.isSet(QStringLiteral("pack-code")))
        o.packCode = str(parser.value(QStringLiteral("pack-code")));
    if (parser.isSet(QStringLiteral("pack-name")))
        o.packName = str(parser.value(QStringLiteral("pack-name")));
    if (parser.isSet(QStringLiteral("operator-code")))
        o.operatorCode = str(parser.value(QStringLiteral("operator-code")));
    if (parser.isSet(QStringLiteral("operator-name")))
        o.operatorName = str(parser.value(QStringLiteral("operator-name")));
    o.stateFile = str(parser.value(QStringLiteral("state-file")));
    o.infoBodyFile = str(parser.value(QStringLiteral("info-body")));
    if (parser.isSet(QStringLiteral("journal")))
        o.journalCount = toInt(parser.value(QStringLiteral("journal")), QStringLiteral("--journal"));
    if (parser.isSet(QStringLiteral("journal-start")))
        o.journalStart = str(parser.value(QStringLiteral("journal-start")));
    o.journalFile = str(parser.value(QStringLiteral("journal-file")));
    o.recordDir = str(parser.value(QStringLiteral("record-dir")));
    if (parser.isSet(QStringLiteral("delay")))
        o.delayMs = toInt(parser.value(QStringLiteral("delay")), QStringLiteral("--delay"));
    parsePairs(parser.values(QStringLiteral("delay-for")), o.delayFor, QStringLiteral("--delay-for"));
    parsePairs(parser.values(QStringLiteral("status-for")), o.statusFor, QStringLiteral("--status-for"));
    parsePairs(parser.values(QStringLiteral("page-status")), o.pageStatus, QStringLiteral("--page-status"));
    if (parser.isSet(QStringLiteral("fail-first")))
        o.failFirst = toInt(parser.value(QStringLiteral("fail-first")), QStringLiteral("--fail-first"));
    if (parser.isSet(QStringLiteral("fail-status")))
        o.failStatus = toInt(parser.value(QStringLiteral("fail-status")), QStringLiteral("--fail-status"));
    parsePairs(parser.values(QStringLiteral("fail-first-for")), o.failFirstFor, QStringLiteral("--fail-first-for"));
    for (const QString &v : parser.values(QStringLiteral("close-for")))
        o.closeFor.push_back(str(v));
    for (const QString &v : parser.values(QStringLiteral("non-json-for")))
        o.nonJsonFor.push_back(str(v));
    std::map<std::string, int> oversize;
    // The endpoint sizes are parsed into a map of int first and then copied entry by entry into
    // o.oversizeFor.
    parsePairs(parser.values(QStringLiteral("oversize-for")), oversize, QStringLiteral("--oversize-for"));
    for (const auto &[k, v] : oversize)
        o.oversizeFor[k] = v;
    parsePairs(parser.values(QStringLiteral("drip-for")), o.dripFor, QStringLiteral("--drip-for"));
    for (const QString &v : parser.values(QStringLiteral("drop-for")))
        o.dropFor.push_back(str(v));

    // The addresses to serve: one, or a range of a fleet.
    std::vector<std::string> addresses;
    if (!o.fleetFirst.empty()) {
        const quint32 first = ipv4(QString::fromStdString(o.fleetFirst), QStringLiteral("--fleet"));
        const quint32 last = ipv4(QString::fromStdString(o.fleetLast), QStringLiteral("--fleet"));
        if (last < first || last - first > 4096)
            fail(QStringLiteral("--fleet: bad range"));
        for (quint32 a = first; a <= last; ++a)
            addresses.push_back(ipv4Text(a));
        // A fleet with no --code counts its codes up from 1.
        if (!o.codeGiven)
            o.code = "1";
    } else {
        // The single address is only checked here, and the value returned is ignored. A bad
        // --address thus fails before any socket is made.
        ipv4(QString::fromStdString(o.address), QStringLiteral("--address"));
        addresses.push_back(o.address);
    }

    std::vector<SimRegistration> fileJournal;
    if (!o.journalFile.empty()) {
        std::string error;
        if (!loadJournalFile(o.journalFile, fileJournal, error))
            fail(QString::fromStdString(error));
    }

    std::vector<std::unique_ptr<SimulatedScale>> scales;
    // QString::toLongLong yields 0 for text that is not a number, so in a fleet a non-numeric
    // --code makes the codes count up from 0.
    const long long firstCode = QString::fromStdString(o.code).toLongLong();
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Only with more than one address is the code numeric. Scale i gets firstCode + i, so 1,
        // 2, 3 and so on for a fleet with no --code. A single scale keeps the --code text exactly
        // as given.
        const std::string code = addresses.size() > 1 ? std::to_string(firstCode + (long long)i) : o.code;
        std::shared_ptr<const std::vector<SimRegistration>> journal;
        // A journal file takes precedence over --journal, and every scale gets its own copy of the
        // loaded registrations. A journal is generated only for a count that is zero or more, with
        // each scale's own code. Otherwise the pointer stays null.
        if (!o.journalFile.empty())
            journal = std::make_shared<const std::vector<SimRegistration>>(fileJournal);
        else if (o.journalCount >= 0)
            journal = std::make_shared<const std::vector<SimRegistration>>(
                generateJournal(o.journalCount, code, o.journalStart));
        auto scale = std::make_unique<SimulatedScale>(o, addresses[i], code, journal);
        // Every scale is bound before any starts serving or the UDP responder opens, so an address
        // or port already in use fails the whole run before READY.
        if (!scale->bind())
            fail(QStringLiteral("cannot bind %1:%2").arg(QString::fromStdString(addresses[i])).arg(o.port));
        scales.push_back(std::move(scale));
    }
    if (o.udp) {
        std::vector<std::pair<std::string, std::string>> endpoints;
        // With --udp-bind there is exactly one responder socket, and it answers with the first
        // scale's id even in a fleet. scales is never empty here, because the address list always
        // holds at least one entry.
        if (!o.udpBind.empty())
            endpoints.emplace_back(o.udpBind, scales.front()->udpId());
        else
            for (const auto &scale : scales)
                endpoints.emplace_back(scale->address(), scale->udpId());
        // UDP uses the same port number as HTTP, on each scale's address unless --udp-bind is
        // given.
        runUdpResponder(endpoints, o.port);
    }
    for (auto &scale : scales)
        scale->startServing();

    // The sockets listen from here on: connections made now wait in the queue until accepted.
    std::printf("READY %zu\n", scales.size());
    std::fflush(stdout);
    // The Qt event loop is never entered: serving runs on threads started by the scales and the
    // responder. The main thread only sleeps, and the process ends only through a signal.
    for (;;)
        ::pause();
}
