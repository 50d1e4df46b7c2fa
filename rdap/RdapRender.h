#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The lines the results pane shows for one RDAP document (RFC 9083), "Name: value" each, in
// the order people read them: names, handle, status, dates, name servers, DNSSEC, the
// registrar and abuse contact, other contacts, for networks and AS numbers their range, name,
// type, country and parent, then remarks and notices. Members it does not know, and known ones
// of an unexpected type, are skipped. Text from the server is one line each: control
// characters become spaces.
std::vector<std::string> RenderRdapDocument(const nlohmann::json& document);

// Where the renderer hands its lines, one after another.
class RdapLineSink {
public:
    virtual ~RdapLineSink() = default;
    virtual void push_back(const std::string& line) = 0;
};

// The same lines, each handed to `sink` as it is made.
void RenderRdapLines(const nlohmann::json& document, RdapLineSink& sink);

// The registrar's RDAP address in a registry's domain answer: its first "related" link of
// type application/rdap+json over HTTPS, or empty.
std::string RegistrarLink(const nlohmann::json& document);

// What an error answer says of itself: its title and description joined ("Not Found: no such
// domain"), or empty.
std::string ErrorDocumentText(const nlohmann::json& document);
