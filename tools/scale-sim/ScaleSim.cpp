/*
 * Simulates a weighing scale's HTTP service for tests, on top of cpp-httplib. It can serve a
 * generated or file-loaded journal in pages, a status answer built from options or a state file,
 * and it accepts uploaded tables. Each route logs its request to the record directory and then
 * hands its answer to answer(), which applies the configured faults in a fixed order. Callers must
 * construct a SimulatedScale, call bind(), then startServing(). The options and the shared journal
 * are read by every worker thread; the record mutex guards the request log, the saved-file counter
 * and the per-endpoint request counts.
 */
#include "ScaleSim.h"

#include <httplib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Returns an empty string when the file cannot be opened; pass ok to tell that apart from an empty
// file.
std::string readWholeFile(const std::string &path, bool *ok = nullptr)
{
    QFile file(qs(path));
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll().toStdString() : std::string();
}

std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters: plain char may be signed, and UTF-8 lead bytes would then compare
            // below 0x20.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

bool contains(const std::vector<std::string> &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Only SO_REUSEADDR: the library's default SO_REUSEPORT would let two simulators share one
// address and port, and a test would then talk to the wrong one.
void socketOptions(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The top-level array elements of a journal page: their JSON text as written, so the served
// page keeps duplicates and number forms exactly.
bool splitJournal(const std::string &text, std::vector<std::string> &elements)
{
    // Depth counts open braces and brackets outside strings. For {"reportTable":[{...},{...}]},
    // the outer object is depth 1, the array is entered at depth 1 and each registration object
    // opens at depth 2.
    int depth = 0;
    bool inString = false;
    bool inArray = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            // Any array directly inside the top-level object is taken. A bare top-level array
            // opens at depth 0, so it yields no elements and still returns true.
            if (depth == 1 && c == '[') {
                inArray = true;
                start = i + 1;
            } else if (depth == 2 && inArray && c == '{') {
                start = i;
            }
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            // An object closing back to depth 2 is a whole element. Numbers or strings in the
            // array and deeper nesting are not collected.
            if (depth == 2 && inArray && c == '}')
                elements.push_back(text.substr(start, i + 1 - start));
            if (depth == 1 && c == ']')
                inArray = false;
            if (depth < 0)
                return false;
            break;
        default:
            break;
        }
    }
    // Fails on unbalanced brackets or an unterminated string; elements found before that stay in
    // the vector.
    return depth == 0 && !inString;
}

} // namespace

// Builds count synthetic registrations. Times start at start, or at the fixed fallback if it does
// not parse. Each registration comes 1 to 90 seconds after the previous one. A negative count
// gives an empty journal.
std::vector<SimRegistration> generateJournal(int count, const std::string &code, const std::string &start)
{
    std::vector<SimRegistration> journal;
    journal.reserve(size_t(std::max(count, 0)));
    QDateTime when = QDateTime::fromString(qs(start), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    // A fixed generator per scale code, so every run serves the same journal.
    quint32 state = 2463534242u ^ quint32(std::hash<std::string>{}(code));
    // Xorshift step; the result is reduced modulo range, so next(10) gives 0..9.
    auto next = [&state](quint32 range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % range;
    };
    for (int i = 0; i < count; ++i) {
        when = when.addSecs(1 + next(90));
        const int goods = int(next(10));
        const int op = int(next(5)) + 1;
        // Example: goods 3 gives pack code "104", minGr 790, maxGr 810, and a weight from 785 to
        // 815, so some weights fall outside the limits.
        const int minGr = 490 + goods * 100;
        const int maxGr = minGr + 20;
        const int weight = minGr - 5 + int(next(31));
        SimRegistration r;
        r.datetime = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        // Both id and number are 1-based. The task number grows every 1000 registrations: i 0..999
        // is task "1" and i 1000 is task "2".
        r.json = "{\"id\":" + std::to_string(i + 1) + ",\"number\":" + std::to_string(i + 1)
                 + ",\"datetime\":" + jsonString(r.datetime) + ",\"scalesCode\":" + jsonString(code)
                 + ",\"taskNumber\":\"" + std::to_string(1 + i / 1000) + "\",\"taskQuantity\":1000" + ",\"packCode\":\""
                 + std::to_string(101 + goods) + "\",\"packName\":" + jsonString("Товар " + std::to_string(101 + goods))
                 + ",\"operatorCode\":\"" + std::to_string(op) + "\",\"operatorName\":"
                 + jsonString("Оператор " + std::to_string(op)) + ",\"weightGr\":" + std::to_string(weight)
                 + ",\"minGr\":" + std::to_string(minGr) + ",\"maxGr\":" + std::to_string(maxGr) + ",\"tareGr\":10}";
        journal.push_back(std::move(r));
    }
    return journal;
}

// Appends to out without clearing it. Each element's text is served exactly as the file has it; Qt
// parses the element only to get its datetime.
bool loadJournalFile(const std::string &path, std::vector<SimRegistration> &out, std::string &error)
{
    bool ok = false;
    const std::string text = readWholeFile(path, &ok);
    if (!ok) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::string> elements;
    if (!splitJournal(text, elements)) {
        error = "not a journal: " + path;
        return false;
    }
    for (std::string &element : elements) {
        SimRegistration r;
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(element)).object();
        // A missing or non-string datetime leaves it empty, and serveJournal then matches it in
        // every period.
        r.datetime = object.value(QStringLiteral("datetime")).toString().toStdString();
        r.json = std::move(element);
        out.push_back(std::move(r));
    }
    return true;
}

// Only a reference to options is kept, so the options must outlive the scale.
SimulatedScale::SimulatedScale(const SimOptions &options, std::string address, std::string code,
                               std::shared_ptr<const std::vector<SimRegistration>> journal)
    : m_options(options), m_address(std::move(address)), m_code(std::move(code)), m_journal(std::move(journal)),
      m_server(std::make_unique<httplib::Server>())
{
    // A fleet always answers UDP with each scale's own code, because one shared id would make its
    // members indistinguishable.
    m_udpId = options.id.empty() || !options.fleetFirst.empty() ? m_code : options.id;
    if (!options.recordDir.empty()) {
        m_recordDir = options.recordDir;
        if (!options.fleetFirst.empty())
            m_recordDir += "/" + m_address;
        QDir().mkpath(qs(m_recordDir));
    }
    // Each scale gets a pool of at least one worker thread, so handlers for the same scale can run
    // at once.
    const int threads = std::max(1, options.threads);
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    m_server->set_socket_options(socketOptions);
    m_server->set_keep_alive_timeout(2);
    m_server->set_payload_max_length(64 * 1024 * 1024);
    setUpRoutes();
}

SimulatedScale::~SimulatedScale() = default;

bool SimulatedScale::bind()
{
    // Must come before startServing(); the port is the same for every scale, and a fleet differs
    // by address.
    return m_server->bind_to_port(m_address, m_options.port);
}

void SimulatedScale::startServing()
{
    // The detached thread uses this, so the scale must stay alive while it serves.
    std::thread([this] { m_server->listen_after_bind(); }).detach();
}

void SimulatedScale::record(const std::string &line)
{
    if (m_recordDir.empty())
        return;
    // Serializes appends from the pool threads so log lines do not interleave.
    std::lock_guard lock(m_recordMutex);
    QFile file(qs(m_recordDir + "/requests.log"));
    if (file.open(QIODevice::Append))
        file.write(QByteArray::fromStdString(line + "\n"));
}

std::string SimulatedScale::saveFile(const std::string &fileName, const std::string &content)
{
    if (m_recordDir.empty())
        return {};
    std::lock_guard lock(m_recordMutex);
    // Path separators and ':' become '_', so the saved file stays inside the record directory.
    std::string safe = fileName;
    for (char &c : safe)
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    if (safe.empty() || safe == "." || safe == "..")
        safe = "unnamed";
    char prefix[16];
    // The counter is under the mutex and numbers saves per scale. Example: the third saved
    // "report.csv" becomes "0003-report.csv".
    std::snprintf(prefix, sizeof prefix, "%04d-", ++m_savedFiles);
    const std::string name = prefix + safe;
    QFile file(qs(m_recordDir + "/" + name));
    if (file.open(QIODevice::WriteOnly))
        file.write(content.data(), qint64(content.size()));
    // Returns the name even if the write failed, and an empty string when nothing is recorded.
    return name;
}

// Cuts the request's connection before any answer, as a scale that resets or loses power does.
// The library does not hand out a request's socket, so it is found among the open descriptors
// by its two ends.
void SimulatedScale::dropConnection(const httplib::Request &req)
{
    // Only IPv4 sockets are matched. If no descriptor matches, nothing is cut and the handler
    // still returns without an answer.
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 || local.sin_family != AF_INET)
            continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        // Matches the local and remote ports of this request's connection.
        if (ntohs(local.sin_port) != req.local_port || ntohs(peer.sin_port) != req.remote_port)
            continue;
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

std::string SimulatedScale::infoBody() const
{
    // The body file replaces the whole answer, and no field logic applies.
    if (!m_options.infoBodyFile.empty())
        return readWholeFile(m_options.infoBodyFile);

    QJsonObject state;
    if (!m_options.stateFile.empty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(readWholeFile(m_options.stateFile)));
        state = doc.object();
        // A fleet reads its own member when the file has one per address.
        const QJsonValue own = state.value(qs(m_address));
        if (own.isObject())
            state = own.toObject();
    }
    std::string body = "{";
    bool first = true;
    // A state member overrides the fallback JSON. present=false omits the key unless the state
    // file supplies it.
    auto field = [&](const char *key, const std::string &fallbackJson, bool present = true) {
        std::string value = fallbackJson;
        const QString qkey = QString::fromLatin1(key);
        if (state.contains(qkey)) {
            const QJsonValue v = state.value(qkey);
            if (v.isNull())
                return; // null in the state file leaves the key out
            // Non-string values are serialized by wrapping them in an object. Example: 42 gives
            // {"v":42}, and substr(5, 8 - 6) leaves "42".
            value =
                v.isString()
                    ? jsonString(v.toString().toStdString())
                    : QJsonDocument(QJsonObject{{QStringLiteral("v"), v}}).toJson(QJsonDocument::Compact).toStdString();
            if (!v.isString()) {
                // Take the member's text out of {"v":...}.
                value = value.substr(5, value.size() - 6);
            }
        } else if (!present) {
            return;
        }
        body += (first ? "" : ",") + jsonString(key) + ":" + value;
        first = false;
    };
    // With noCode, scalesCode is left out unless the state file names it.
    field("scalesCode", jsonString(m_code), !m_options.noCode);
    field("mode", std::to_string(m_options.mode));
    field("taskNumber", jsonString(m_options.taskNumber));
    field("taskQuantity", std::to_string(m_options.taskQuantity));
    field("quantity", std::to_string(m_options.quantity));
    field("packCode", jsonString(m_options.packCode));
    field("packName", jsonString(m_options.packName));
    field("operatorCode", jsonString(m_options.operatorCode));
    field("operatorName", jsonString(m_options.operatorName));
    return body + "}";
}

// Every answer goes through here, so the faults apply to every endpoint alike.
void SimulatedScale::answer(const httplib::Request &req, const std::string &endpoint, httplib::Response &res,
                            int status, std::string body, const char *contentType)
{
    // Order of faults: drop, delay, forced failure, status override, non-JSON body, oversize, then
    // a cut-off or dripping body. A drop or a forced failure ends the answer early, so no later
    // fault applies to it.
    if (contains(m_options.dropFor, endpoint)) {
        dropConnection(req);
        return;
    }
    // A per-endpoint delay replaces the global delay.
    const int delay = m_options.delayFor.count(endpoint) ? m_options.delayFor.at(endpoint) : m_options.delayMs;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (failsThisTime(endpoint)) {
        res.status = m_options.failStatus;
        res.set_content("Simulated failure", "text/plain");
        return;
    }
    if (m_options.statusFor.count(endpoint)) {
        status = m_options.statusFor.at(endpoint);
        // An overridden non-2xx status replaces the body, so a client sees no valid data with an
        // error code.
        if (status < 200 || status > 299)
            body = "Simulated status";
    }
    if (contains(m_options.nonJsonFor, endpoint)) {
        body = "<html><body>Service temporarily unavailable</body></html>";
        contentType = "text/html";
    }
    if (m_options.oversizeFor.count(endpoint)) {
        const size_t size = size_t(std::max(0L, m_options.oversizeFor.at(endpoint)));
        // Bodies of 1 MiB or more are streamed. This is not done with close or drip, because those
        // need the body in memory.
        if (size >= 1024 * 1024 && !contains(m_options.closeFor, endpoint) && !m_options.dripFor.count(endpoint)) {
            res.status = status;
            answerHuge(res, size, contentType);
            return;
        }
        // Exactly size bytes: 8 for {"pad":", size - 10 x's, and 2 for "}.
        body = "{\"pad\":\"" + std::string(size > 10 ? size - 10 : 0, 'x') + "\"}";
    }
    res.status = status;
    if (contains(m_options.closeFor, endpoint)) {
        // The headers promise a body that never comes: the connection is closed mid-answer.
        res.set_content_provider(body.size() + 100, contentType,
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    if (m_options.dripFor.count(endpoint)) {
        // A byte at a time with a pause before each: never silent for long, never done.
        const int pause = m_options.dripFor.at(endpoint);
        auto shared = std::make_shared<std::string>(std::move(body));
        // Each call sends one byte at offset, after the pause; the library keeps calling until the
        // length is sent.
        res.set_content_provider(shared->size(), contentType,
                                 [shared, pause](size_t offset, size_t, httplib::DataSink &sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                                     return sink.write(shared->data() + offset, 1);
                                 });
        return;
    }
    res.set_content(body, contentType);
}

// Whether this request is one of the first ones told to fail, of all or of its endpoint.
bool SimulatedScale::failsThisTime(const std::string &endpoint)
{
    // Every answered request counts, on any endpoint, and a dropped request does not.
    const int number = ++m_requests;
    if (number <= m_options.failFirst)
        return true;
    // Endpoint counts grow only after the global failures are used up.
    if (!m_options.failFirstFor.count(endpoint))
        return false;
    int seen;
    {
        std::lock_guard lock(m_recordMutex);
        // std::map is not thread-safe, hence the lock even though m_requests is atomic.
        seen = ++m_endpointRequests[endpoint];
    }
    return seen <= m_options.failFirstFor.at(endpoint);
}

// Made up as it is sent: the answer starts at once, and a huge one costs no memory.
void SimulatedScale::answerHuge(httplib::Response &res, size_t size, const char *contentType)
{
    // Writes in blocks of up to 64 KiB. The first 8 bytes are {"pad":" and the last two are "}, so
    // the total is exactly size bytes of valid JSON.
    res.set_content_provider(size, contentType, [size](size_t offset, size_t length, httplib::DataSink &sink) {
        std::string block(std::min<size_t>(length, 64 * 1024), 'x');
        for (size_t i = 0; i < block.size(); ++i) {
            const size_t at = offset + i;
            if (at < 8)
                block[i] = "{\"pad\":\""[at];
            else if (at + 2 >= size)
                block[i] = at + 2 == size ? '"' : '}';
        }
        return sink.write(block.data(), block.size());
    });
}

void SimulatedScale::receiveTable(const std::string &set, const httplib::Request &req, httplib::Response &res)
{
    std::string line = "POST /" + set + " content-type=" + req.get_header_value("Content-Type");
    // A non-multipart upload is logged with its size and answered 400; fault options still apply
    // through answer().
    if (!req.is_multipart_form_data()) {
        record(line + " not-multipart bytes=" + std::to_string(req.body.size()));
        answer(req, set, res, 400, "Expected a multipart form", "text/plain");
        return;
    }
    // Each file part is saved under its client file name, and the log line lists every part.
    for (const auto &[name, file] : req.files) {
        const std::string saved = saveFile(file.filename, file.content);
        line += " part=" + name + " filename=" + file.filename + " type=" + file.content_type
                + " bytes=" + std::to_string(file.content.size()) + " saved=" + saved;
    }
    record(line);
    answer(req, set, res, 200, "OK", "text/plain");
}

void SimulatedScale::serveJournal(const httplib::Request &req, httplib::Response &res)
{
    const std::string from = req.get_param_value("fromDateTime");
    const std::string to = req.get_param_value("toDateTime");
    // A negative offset is treated as 0; a missing or non-positive count becomes 500.
    const long offset = std::max(0L, std::atol(req.get_param_value("offset").c_str()));
    long count = std::atol(req.get_param_value("count").c_str());
    if (count <= 0)
        count = 500;
    record("GET /get_reportTable fromDateTime=" + from + " toDateTime=" + to + " offset=" + std::to_string(offset)
           + " count=" + std::to_string(count));

    std::string body = "{\"reportTable\":[";
    long matched = 0;
    long written = 0;
    // In endless mode, the period filters are ignored and positions wrap around the journal.
    // Example: with 3 registrations, offset 2 and count 2, positions 2 and 0 are served.
    if (m_journal && m_options.endlessPages && !m_journal->empty()) {
        // The journal over and over: page n holds registrations n*count.. taken round it.
        for (long i = 0; i < count; ++i)
            body += (i ? "," : "") + (*m_journal)[size_t((offset + i) % long(m_journal->size()))].json;
        written = count;
        // Set past this page so that more pages always seem to follow.
        matched = offset + count + 1;
    } else if (m_journal) {
        for (const SimRegistration &r : *m_journal) {
            // Date-time strings in yyyy-MM-dd HH:mm:ss order the same as text, so string
            // comparison filters by time. Both bounds are inclusive.
            const bool inPeriod =
                r.datetime.empty() || ((from.empty() || r.datetime >= from) && (to.empty() || r.datetime <= to));
            if (!inPeriod)
                continue;
            if (matched >= offset && written < count) {
                body += (written ? "," : "") + r.json;
                ++written;
            }
            ++matched;
        }
    }
    body += "]}";
    // 200 marks the last page; earlier pages are answered 206.
    int status = offset + count >= matched && !m_options.endlessPages ? 200 : 206;
    // Pages are numbered from 0 by offset / count; offset 1000 with count 500 is page 2.
    const int page = int(offset / count);
    if (m_options.pageStatus.count(page))
        status = m_options.pageStatus.at(page);
    answer(req, "get_reportTable", res, status, body, "application/json");
}

void SimulatedScale::setUpRoutes()
{
    // Each route's endpoint name, without its slash, is the key used by the fault options.
    auto info = [this](const httplib::Request &req, httplib::Response &res) {
        record(req.method + " /get_scalesInfo");
        answer(req, "get_scalesInfo", res, 200, infoBody(), "application/json");
    };
    m_server->Get("/get_scalesInfo", info);
    m_server->Post("/get_scalesInfo", info);

    // Each table has a DELETE route that clears it and a POST route that accepts an upload.
    for (const char *table : {"packTable", "taskTable", "operatorTable"}) {
        const std::string clear = std::string("clear_") + table;
        const std::string set = std::string("set_") + table;
        m_server->Delete("/" + clear, [this, clear](const httplib::Request &req, httplib::Response &res) {
            record("DELETE /" + clear);
            answer(req, clear, res, 200, "OK", "text/plain");
        });
        m_server->Post("/" + set, [this, set](const httplib::Request &req, httplib::Response &res) {
            receiveTable(set, req, res);
        });
    }

    m_server->Get("/get_reportTable",
                  [this](const httplib::Request &req, httplib::Response &res) { serveJournal(req, res); });
}
