#pragma once

// The simulated scale: the HTTP service of a checkweigher and its UDP search responder, with
// faults that tests can switch on. One process can run a whole fleet on consecutive addresses.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// One registration of the journal, as the scale serves it: its JSON object text and the
// date-time it is filtered by.
struct SimRegistration {
    std::string datetime;
    std::string json;
};

struct SimOptions {
    std::string address = "127.0.0.2";
    int port = 5001;
    std::string fleetFirst, fleetLast; // --fleet A-B
    std::string udpBind;               // address of the UDP responder; default: the scale's
    bool udp = true;
    int threads = 4;

    // Status answer.
    std::string code = "12";
    bool codeGiven = false;
    bool noCode = false;
    std::string id; // UDP id; default: the code
    int mode = 1;
    std::string taskNumber = "1";
    int taskQuantity = 100;
    int quantity = 0;
    std::string packCode = "101";
    std::string packName = "Товар 101";
    std::string operatorCode = "1";
    std::string operatorName = "Оператор 1";
    std::string stateFile;    // JSON object whose members replace the fields above, read per request
    std::string infoBodyFile; // the answer body, byte for byte, read per request

    // Journal.
    std::string journalFile;
    int journalCount = -1;
    std::string journalStart = "2024-03-05 08:00:00";

    std::string recordDir;

    // Faults.
    int delayMs = 0;
    std::map<std::string, int> delayFor;  // endpoint -> ms
    std::map<std::string, int> statusFor; // endpoint -> status
    std::map<int, int> pageStatus;        // page number -> status
    bool endlessPages = false;            // every page 206, the journal repeated without end
    int failFirst = 0;
    int failStatus = 500;
    std::map<std::string, int> failFirstFor; // endpoint -> its first n requests fail
    std::vector<std::string> closeFor;       // endpoints whose answer is cut off
    std::vector<std::string> nonJsonFor;     // endpoints that answer 200 with a non-JSON body
    std::map<std::string, long> oversizeFor; // endpoint -> body size in bytes
    std::map<std::string, int> dripFor;      // endpoint -> ms between the answer's bytes
    std::vector<std::string> dropFor;        // endpoints whose connection is cut before any answer
};

class SimulatedScale
{
public:
    SimulatedScale(const SimOptions &options, std::string address, std::string code,
                   std::shared_ptr<const std::vector<SimRegistration>> journal);
    ~SimulatedScale();

    bool bind();
    void startServing();
    const std::string &address() const { return m_address; }
    const std::string &udpId() const { return m_udpId; }

private:
    void setUpRoutes();
    void answer(const httplib::Request &req, const std::string &endpoint, httplib::Response &res, int status,
                std::string body, const char *contentType);
    bool failsThisTime(const std::string &endpoint);
    void answerHuge(httplib::Response &res, size_t size, const char *contentType);
    void receiveTable(const std::string &set, const httplib::Request &req, httplib::Response &res);
    void serveJournal(const httplib::Request &req, httplib::Response &res);
    std::string infoBody() const;
    void record(const std::string &line);
    void dropConnection(const httplib::Request &req);
    std::string saveFile(const std::string &fileName, const std::string &content);

    const SimOptions &m_options;
    std::string m_address;
    std::string m_code;
    std::string m_udpId;
    std::string m_recordDir;
    std::shared_ptr<const std::vector<SimRegistration>> m_journal;
    std::unique_ptr<httplib::Server> m_server;
    std::atomic<int> m_requests{0};
    std::map<std::string, int> m_endpointRequests; // under m_recordMutex
    std::mutex m_recordMutex;
    int m_savedFiles = 0;
};

std::vector<SimRegistration> generateJournal(int count, const std::string &code, const std::string &start);
bool loadJournalFile(const std::string &path, std::vector<SimRegistration> &out, std::string &error);
