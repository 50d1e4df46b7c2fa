/*
 * Runs a private RDAP lab for tests. Services gives a veth interface three addresses and maps lab
 * host names to them through the hosts file. It makes a trusted CA and a rogue CA with openssl,
 * and starts the Python HTTPS server as a child process that reports readiness through a pipe.
 * Tests talk to the server only through files in a private temporary folder: SetRoutes rewrites
 * the route table, which the server reads on every request, and Requests parses the log it appends
 * to. LabRoutes builds the standard table from the BootstrapFile, Document and Entity helpers.
 */
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lab.h"

// The RDAP services of the lab: one HTTPS server (tests/rdap/lab_rdap_server.py) with a
// certificate from a CA made for the run, answering for the bootstrap base, a registry and a
// registrar by host name; a second address with a certificate from a CA nobody trusts; a third
// where nothing listens.
namespace rdaplab {

// kServer carries the main server. kUntrusted serves the rogue-signed certificate. kRefusing is
// assigned to the interface but has nothing listening on it.
inline constexpr const char* kServer = "203.0.113.150";
inline constexpr const char* kUntrusted = "203.0.113.151";
inline constexpr const char* kRefusing = "203.0.113.152";
// Each base ends in '/', so paths are appended directly, as in kRegistrar + "domain/example.lab".
inline constexpr const char* kBootstrap = "https://bootstrap.rdap.lab/";
inline constexpr const char* kRegistry = "https://registry.rdap.lab/";
inline constexpr const char* kRegistrar = "https://registrar.rdap.lab/";
inline constexpr const char* kUntrustedBase = "https://untrusted.rdap.lab/";
inline constexpr const char* kDownBase = "https://down.rdap.lab/";

// Returns the whole file. When nothing can be read, nothing is inserted and the result is an empty
// string.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text is written to a ".new" sibling first, and that stream is closed at the end of its
// statement. The file is then renamed over path, so a server reading the file per request sees
// either the old content or the new, never a partial write.
inline void WriteFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    std::ofstream(temp, std::ios::binary) << text;
    std::filesystem::rename(temp, path);
}

// A folder of its own under /tmp, removed at the end.
class TempFolder {
public:
    // mkdtemp replaces the six X's with a unique suffix and creates the folder in place in the
    // buffer.
    TempFolder() {
        char name[] = "/tmp/sondrel-rdap-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    // Removes the folder with everything the lab wrote into it.
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The lab's addresses, host names, certificates and server, for as long as it lives.
class Services {
public:
    // veth_ is declared first, so the interface already holds kServer before the body adds the
    // other two addresses. The route file is written before Start so the server finds it when it
    // launches.
    Services() : veth_("rdap0", std::string(kServer) + "/32") {
        lab::Run("ip addr add " + std::string(kUntrusted) + "/32 dev rdap0");
        lab::Run("ip addr add " + std::string(kRefusing) + "/32 dev rdap0");
        lab::WriteHosts("127.0.0.1\tlocalhost\n" + std::string(kServer) +
                        "\tbootstrap.rdap.lab registry.rdap.lab registrar.rdap.lab\n" + kUntrusted +
                        "\tuntrusted.rdap.lab\n" + kRefusing + "\tdown.rdap.lab\n");
        MakeCertificates();
        SetRoutes(nlohmann::json::object());
        Start();
    }
    // The destructor body runs before the members are destroyed. So the server is stopped and
    // reaped before its folder is removed and the interface goes away. pid_ is -1 when no child
    // was started.
    ~Services() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would share the child's pid and the folder, so both copies would kill and remove
    // them.
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The CA file that makes the lab's certificates trusted.
    std::string CaFile() const { return dir_.Path() + "/ca.pem"; }
    std::string Folder() const { return dir_.Path(); }

    // Routes by "host/path"; see lab_rdap_server.py. Read again at every request.
    void SetRoutes(const nlohmann::json& routes) {
        // dump() writes compact JSON, all on one line.
        WriteFile(dir_.Path() + "/routes.json", routes.dump());
    }
    // Every request so far, in order: host, path, headers (lower-cased names).
    std::vector<nlohmann::json> Requests() const {
        // Each line of the log is one JSON object; parse throws on a line that is not valid JSON.
        std::vector<nlohmann::json> requests;
        std::istringstream log(ReadFile(dir_.Path() + "/requests.log"));
        for (std::string line; std::getline(log, line);)
            requests.push_back(nlohmann::json::parse(line));
        return requests;
    }
    // Truncates the log through the same write-and-rename, so later calls to Requests see only
    // newer requests.
    void ClearRequests() { WriteFile(dir_.Path() + "/requests.log", ""); }

private:
    // Makes two self-signed CAs on P-256 with unencrypted keys, "ca" (the file CaFile names) and
    // "rogue". It then makes a key and a signing request per server and signs each with its CA.
    // 2>&1 sends openssl's diagnostics to standard output along with the rest.
    void MakeCertificates() {
        const std::string d = dir_.Path();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        for (const std::string ca : {"ca", "rogue"})
            lab::Run("openssl req -x509" + ec + " -keyout " + d + "/" + ca + ".key -out " + d +
                     "/" + ca + ".pem -days 2 -subj '/CN=Sondrel lab " + ca +
                     " CA' -addext basicConstraints=critical,CA:TRUE"
                     " -addext keyUsage=critical,keyCertSign,cRLSign 2>&1");
        // The subjectAltName lists every name its certificate must match. The one server
        // certificate therefore covers all three host names that share kServer.
        WriteFile(d + "/server.ext", "subjectAltName=DNS:bootstrap.rdap.lab,DNS:registry.rdap.lab,"
                                     "DNS:registrar.rdap.lab\n");
        WriteFile(d + "/untrusted.ext", "subjectAltName=DNS:untrusted.rdap.lab\n");
        // Pairs the server certificate with ca and the untrusted certificate with rogue.
        // -CAcreateserial makes the serial file the first signing by each CA needs.
        for (const auto& [name, ca] : {std::pair{"server", "ca"}, std::pair{"untrusted", "rogue"}})
            lab::Run("openssl req" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" +
                     name + ".csr -subj '/CN=" + name +
                     ".rdap.lab' 2>&1 && openssl x509 -req -in " + d + "/" + name + ".csr -CA " +
                     d + "/" + ca + ".pem -CAkey " + d + "/" + ca +
                     ".key -CAcreateserial -days 2 -extfile " + d + "/" + name + ".ext -out " + d +
                     "/" + name + ".pem 2>&1");
    }

    // Starts from an empty request log. The write end of the pipe becomes the child's standard
    // output, so the server signals readiness by printing "ready".
    void Start() {
        const std::string d = dir_.Path();
        ClearRequests();
        int ready[2];
        // With no pipe there is no way to learn when the server is ready, so startup fails at
        // once.
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        const std::string routes = d + "/routes.json", log = d + "/requests.log";
        // Each server argument is "address:certificate:key", one for the main listener and one for
        // the rogue one.
        const std::string main =
            std::string(kServer) + ":" + d + "/server.pem:" + d + "/server.key";
        const std::string rogue =
            std::string(kUntrusted) + ":" + d + "/untrusted.pem:" + d + "/untrusted.key";
        // The child execs python3, and if the exec fails it exits with 127. The parent closes its
        // copy of the write end, so the read below sees end-of-file if the child dies without
        // writing.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], 1);
            ::execlp("python3", "python3", RDAP_LAB_SERVER, routes.c_str(), log.c_str(),
                     main.c_str(), rogue.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        // One byte is kept free for the zero at the end. n < 5 covers end-of-file (0), a read
        // error (-1) and short output, and any of them throws.
        char line[16] = {};
        const ssize_t n = ::read(ready[0], line, sizeof line - 1);
        ::close(ready[0]);
        if (n < 5 || std::string(line, 5) != "ready")
            throw std::runtime_error("the lab's RDAP server did not start");
    }

    // Members are built in this order and destroyed in reverse, so the interface exists before the
    // folder and outlives it.
    lab::VethPair veth_;
    TempFolder dir_;
    pid_t pid_ = -1;
};

// Bootstrap files (RFC 9224) that send every query of the lab to the registry base.
inline nlohmann::json BootstrapFile(const nlohmann::json& services) {
    // Each service is a pair: a list of keys (names, prefixes or ranges) and a list of base URLs.
    return {{"version", "1.0"},
            {"publication", "2026-12-01T00:00:00Z"},
            {"description", "lab"},
            {"services", services}};
}

// The route of a document served with status 200.
inline nlohmann::json Document(const nlohmann::json& body) {
    // Sends the JSON as serialized text with no headers of its own.
    return {{"status", 200}, {"body", body.dump()}};
}

using nlohmann::json;

// Builds a jCard: the version property comes first, then each given property as [name, parameters,
// type, value]. update merges more into the entity, replacing keys of the same name, which adds
// publicIds or nested entities.
inline json Entity(const json& roles, const json& properties, const json& more = json::object()) {
    json card = json::array({json::array({"version", json::object(), "text", "4.0"})});
    for (const auto& p : properties)
        card.push_back(p);
    json entity = {{"objectClassName", "entity"},
                   {"roles", roles},
                   {"vcardArray", json::array({"vcard", card})}};
    entity.update(more);
    return entity;
}

// The lab's services: bootstrap files sending "lab" names, 198.51.100.0/24, 2001:db8::/32 and
// AS64496-64511 to the registry; a registry domain linking its registrar; and one domain of
// the registry for each way an answer can fail.
inline json LabRoutes() {
    // Kept as a std::string so it can be joined with + for the redirect target.
    const std::string registry = kRegistry;
    json routes;
    // Only the DNS file sets a content type and an ETag. Its "lab" service lists an http base
    // ahead of the https registry base, and "untrusted" points at the rogue-signed host.
    routes["bootstrap.rdap.lab/dns.json"] = {
        {"status", 200},
        {"headers", {{"Content-Type", "application/json"}, {"ETag", "\"dns-1\""}}},
        {"body", BootstrapFile({{{"lab"}, {"http://registry.rdap.lab/", registry}},
                                {{"untrusted"}, {kUntrustedBase}}})
                     .dump()}};
    // Address prefixes and the number range all lead to the same registry base.
    routes["bootstrap.rdap.lab/ipv4.json"] =
        Document(BootstrapFile({{{"198.51.100.0/24"}, {registry}}}));
    routes["bootstrap.rdap.lab/ipv6.json"] =
        Document(BootstrapFile({{{"2001:db8::/32"}, {registry}}}));
    routes["bootstrap.rdap.lab/asn.json"] =
        Document(BootstrapFile({{{"64496-64511"}, {registry}}}));

    // The registry's answer links to the registrar's copy through a "related" link of the RDAP
    // media type. That copy adds an abuse contact nested inside the registrar entity, plus a
    // registrant.
    routes["registry.rdap.lab/domain/example.lab"] = Document(
        {{"objectClassName", "domain"},
         {"ldhName", "example.lab"},
         {"status", {"active"}},
         {"events",
          {{{"eventAction", "registration"}, {"eventDate", "1995-08-14T04:00:00Z"}},
           {{"eventAction", "expiration"}, {"eventDate", "2027-08-13T04:00:00Z"}}}},
         {"nameservers", {{{"ldhName", "ns1.example.lab"}}, {{"ldhName", "ns2.example.lab"}}}},
         {"entities",
          {Entity({"registrar"}, {{"fn", json::object(), "text", "Lab Registrar"}},
                  {{"publicIds", {{{"type", "IANA Registrar ID"}, {"identifier", "9999"}}}}})}},
         {"links",
          {{{"rel", "related"},
            {"type", "application/rdap+json"},
            {"href", std::string(kRegistrar) + "domain/example.lab"}}}}});
    routes["registrar.rdap.lab/domain/example.lab"] =
        Document({{"objectClassName", "domain"},
                  {"ldhName", "example.lab"},
                  {"entities",
                   {Entity({"registrar"}, {{"fn", json::object(), "text", "Lab Registrar"}},
                           {{"entities",
                             {Entity({"abuse"}, {{"email", json::object(), "text", "abuse@lab"},
                                                 {"tel", json::object(), "uri", "tel:+1.555"}})}}}),
                    Entity({"registrant"}, {{"fn", json::object(), "text", "Ada Example"}})}}});
    // The ACE form is in ldhName and the Unicode form in unicodeName.
    routes["registry.rdap.lab/domain/xn--bcher-kva.lab"] =
        Document({{"objectClassName", "domain"},
                  {"ldhName", "xn--bcher-kva.lab"},
                  {"unicodeName", "bücher.lab"}});
    // The route key is the exact address queried, while the answer describes the whole /24 around
    // it.
    routes["registry.rdap.lab/ip/198.51.100.7"] = Document({{"objectClassName", "ip network"},
                                                            {"startAddress", "198.51.100.0"},
                                                            {"endAddress", "198.51.100.255"},
                                                            {"name", "LAB-V4"},
                                                            {"country", "NL"},
                                                            {"parentHandle", "NET-198"}});
    // This route key contains both ':' and '/'.
    routes["registry.rdap.lab/ip/2001:db8::/48"] =
        Document({{"objectClassName", "ip network"},
                  {"startAddress", "2001:db8::"},
                  {"endAddress", "2001:db8:0:ffff:ffff:ffff:ffff:ffff"},
                  {"name", "LAB-V6"}});
    // A single-number range: start and end are both 64500.
    routes["registry.rdap.lab/autnum/64500"] = Document({{"objectClassName", "autnum"},
                                                         {"startAutnum", 64500},
                                                         {"endAutnum", 64500},
                                                         {"name", "LAB-AS"},
                                                         {"type", "DIRECT ALLOCATION"}});

    // An RDAP error body with status 404.
    routes["registry.rdap.lab/domain/missing.lab"] = {
        {"status", 404},
        {"body", json{{"errorCode", 404},
                      {"title", "Not Found"},
                      {"description", {"missing.lab is not registered."}}}
                     .dump()}};
    // A 429 with a Retry-After of 120 and no body.
    routes["registry.rdap.lab/domain/busy.lab"] = {{"status", 429},
                                                   {"headers", {{"Retry-After", "120"}}}};
    // A 500 whose body is not JSON.
    routes["registry.rdap.lab/domain/error.lab"] = {{"status", 500}, {"body", "oops"}};
    // The redirect points back at the same URL, so a client that follows redirects has to stop on
    // its own.
    routes["registry.rdap.lab/domain/loop.lab"] = {
        {"status", 302}, {"headers", {{"Location", registry + "domain/loop.lab"}}}};
    // The "mode" and "delay" keys are read by the server script, not here.
    routes["registry.rdap.lab/domain/slow.lab"] = {{"mode", "slow"}, {"delay", 30}};
    // The body "[1," never becomes complete JSON.
    routes["registry.rdap.lab/domain/endless.lab"] = {{"mode", "endless"}, {"body", "[1,"}};
    // Both are cut short or too deep: JSON that ends mid-object, and 100 nested arrays.
    routes["registry.rdap.lab/domain/broken.lab"] = {{"body", "{\"objectClassName\": "}};
    routes["registry.rdap.lab/domain/deep.lab"] = {
        {"body", std::string(100, '[') + std::string(100, ']')}};
    // A body labelled as HTML rather than JSON.
    routes["registry.rdap.lab/domain/html.lab"] = {
        {"headers", {{"Content-Type", "text/html; charset=utf-8"}}}, {"body", "<html></html>"}};
    // The related link names a registrar path that has no route.
    routes["registry.rdap.lab/domain/half.lab"] =
        Document({{"objectClassName", "domain"},
                  {"ldhName", "half.lab"},
                  {"links",
                   {{{"rel", "related"},
                     {"type", "application/rdap+json"},
                     {"href", std::string(kRegistrar) + "domain/half.lab"}}}}});
    // Hostile answers: a header with terminal controls; a text within the size bound that
    // would take thirty times its size as a tree; one within the bounds that takes most of them;
    // text that would reorder or act on a terminal.
    routes["registry.rdap.lab/domain/escape.lab"] = {
        {"headers", {{"Content-Type", "text/html\x1b]0;owned\x07"}}}, {"body", "<html></html>"}};
    // The body is "[" then "[],", 2,700,000 times, then "[]]". That is about 8.1 MB holding
    // 2,700,001 empty arrays.
    routes["registry.rdap.lab/domain/arrays.lab"] = {
        {"head", "["}, {"body", "[],"}, {"repeat", 2'700'000}, {"tail", "[]]"}};
    // Each repeat is 23 bytes, so 350,000 repeats make about 8.05 MB. The result is a valid domain
    // with one remark of 350,001 description strings.
    routes["registry.rdap.lab/domain/strings.lab"] = {
        {"head", R"({"objectClassName":"domain","ldhName":"strings.lab","remarks":[)"
                 R"({"title":"bulk","description":[)"},
        {"body", "\"0123456789abcdefghij\","},
        {"repeat", 350'000},
        {"tail", "\"end\"]}]}"}};
    // Valid JSON whose only oddity is the characters of its description, so any failure comes from
    // how the text is shown, not how it is parsed.
    routes["registry.rdap.lab/domain/bidi.lab"] = Document({{"objectClassName", "domain"},
                                                            {"ldhName", "bidi.lab"},
                                                            {"remarks",
                                                             {{{"title", "t"},
                                                               {"description",
                                                                {"\u202e"
                                                                 "evil\u200f\u2028x\u009b"
                                                                 "2J\x7f."}}}}}});
    // The table is handed to SetRoutes by the tests.
    return routes;
}

} // namespace rdaplab
