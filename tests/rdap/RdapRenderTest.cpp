// The pane's lines for RDAP documents built here in the shapes registries send: every field
// people look for, and members that are unknown or of an unexpected type skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RdapRender.h"

namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Builds a jCard as RDAP carries it: the literal "vcard" and then one property list. The version
// property always comes first, and each given property follows in the order passed. Each property
// is [name, parameters object, value type, value].
json Vcard(const json& properties) {
    json card = json::array({json::array({"version", json::object(), "text", "4.0"})});
    for (const auto& p : properties)
        card.push_back(p);
    return json::array({"vcard", card});
}

// A domain response with a member for each line the renderer produces. It also carries a registrar
// entity with an abuse entity nested inside it, a transfer event with no eventDate, and two
// members that yield no line: rdapConformance and the unknown "somethingNew".
json RegistryDomain() {
    return {
        {"objectClassName", "domain"},
        {"rdapConformance", {"rdap_level_0", "icann_rdap_response_profile_1"}},
        {"ldhName", "xn--bcher-kva.example"},
        {"unicodeName", "bücher.example"},
        {"handle", "D1234-LAB"},
        {"status", {"client transfer prohibited", "active"}},
        {"events",
         {{{"eventAction", "registration"}, {"eventDate", "1995-08-14T04:00:00Z"}},
          {{"eventAction", "expiration"}, {"eventDate", "2027-08-13T04:00:00Z"}},
          {{"eventAction", "last changed"}, {"eventDate", "2026-08-14T07:01:34Z"}},
          {{"eventAction", "last update of RDAP database"}, {"eventDate", "2026-12-14T18:00:00Z"}},
          {{"eventAction", "transfer"}}}},
        {"nameservers",
         {{{"objectClassName", "nameserver"}, {"ldhName", "a.iana-servers.net"}},
          {{"objectClassName", "nameserver"},
           {"ldhName", "b.iana-servers.net"},
           {"ipAddresses", {{"v4", {"198.51.100.53"}}, {"v6", {"2001:db8::53"}}}}}}},
        {"secureDNS",
         {{"delegationSigned", true},
          {"dsData",
           {{{"keyTag", 370}, {"algorithm", 13}, {"digestType", 2}, {"digest", "BE74"}}}}}},
        {"entities",
         {{{"objectClassName", "entity"},
           {"handle", "376"},
           {"roles", {"registrar"}},
           {"publicIds", {{{"type", "IANA Registrar ID"}, {"identifier", "376"}}}},
           {"vcardArray", Vcard({{"fn", json::object(), "text", "Lab Registrar, Inc."}})},
           {"entities",
            {{{"objectClassName", "entity"},
              {"roles", {"abuse"}},
              {"vcardArray",
               Vcard({{"fn", json::object(), "text", "Abuse Desk"},
                      {"tel", {{"type", {"voice"}}}, "uri", "tel:+1.5555550100"},
                      {"email", json::object(), "text", "abuse@registrar.example"}})}}}}},
          {{"objectClassName", "entity"},
           {"handle", "T-1"},
           {"roles", {"technical"}},
           {"vcardArray", Vcard({{"fn", json::object(), "text", "Hostmaster"},
                                 {"email", json::object(), "text", "hostmaster@example"}})}}}},
        {"port43", "whois.registry.example"},
        {"links",
         {{{"rel", "related"},
           {"type", "application/rdap+json"},
           {"href", "https://registrar.example/domain/xn--bcher-kva.example"}}}},
        {"remarks", {{{"title", "Registry note"}, {"description", {"line one\r\nstill one"}}}}},
        {"notices",
         {{{"title", "Terms of Use"},
           {"description", {"Service subject to terms.", "Second line."}}},
          {{"description", {"A notice without title."}}}}},
        {"somethingNew", {{"nested", {1, 2, 3}}}},
    };
}

// The renderer, not the document, fixes the order: the abuse contact's phone comes after its email
// even though "tel" precedes "email" in the vCard. The undated transfer event and "somethingNew"
// produce nothing.
TEST(RdapRender, DomainShowsWhatPeopleLookFor) {
    // Worked cases: the second name server's v4 and v6 addresses are joined inside parentheses,
    // and the tel URI loses its "tel:" scheme. The technical contact's handle is appended in
    // parentheses, while the registrar's handle gets its own line. The remark's CR LF becomes two
    // spaces, description lines are indented by two spaces, and a notice without a title shows
    // "(untitled)".
    EXPECT_EQ(RenderRdapDocument(RegistryDomain()),
              (Lines{
                  "Object: domain",
                  "Domain Name: xn--bcher-kva.example",
                  "Unicode Name: bücher.example",
                  "Handle: D1234-LAB",
                  "Status: client transfer prohibited",
                  "Status: active",
                  "Registered: 1995-08-14T04:00:00Z",
                  "Expires: 2027-08-13T04:00:00Z",
                  "Last Changed: 2026-08-14T07:01:34Z",
                  "RDAP Database Updated: 2026-12-14T18:00:00Z",
                  "Name Server: a.iana-servers.net",
                  "Name Server: b.iana-servers.net (198.51.100.53, 2001:db8::53)",
                  "DNSSEC: signed delegation",
                  "DS Record: 370 13 2 BE74",
                  "Registrar: Lab Registrar, Inc.",
                  "Registrar IANA ID: 376",
                  "Registrar Handle: 376",
                  "Abuse Contact: Abuse Desk",
                  "Abuse Contact Email: abuse@registrar.example",
                  "Abuse Contact Phone: +1.5555550100",
                  "Technical Contact: Hostmaster (T-1)",
                  "Technical Contact Email: hostmaster@example",
                  "WHOIS Server: whois.registry.example",
                  "Remark: Registry note",
                  "  line one  still one",
                  "Notice: Terms of Use",
                  "  Service subject to terms.",
                  "  Second line.",
                  "Notice: (untitled)",
                  "  A notice without title.",
              }));
    // RegistrarLink returns the href of the "related" link, which here also has the RDAP media
    // type and an https address.
    EXPECT_EQ(RegistrarLink(RegistryDomain()),
              "https://registrar.example/domain/xn--bcher-kva.example");
}

// Network and AS number responses use their own labels, and for networks Name comes before Handle,
// unlike the domain above.
TEST(RdapRender, NetworksAndAsNumbers) {
    const json v4 = {{"objectClassName", "ip network"},
                     {"handle", "NET-198-51-100-0-1"},
                     {"startAddress", "198.51.100.0"},
                     {"endAddress", "198.51.100.255"},
                     {"cidr0_cidrs", {{{"v4prefix", "198.51.100.0"}, {"length", 24}}}},
                     {"ipVersion", "v4"},
                     {"name", "LAB-NET"},
                     {"type", "ASSIGNED PA"},
                     {"country", "NL"},
                     {"parentHandle", "NET-198-0-0-0-0"},
                     {"entities",
                      {{{"roles", {"abuse"}},
                        {"vcardArray", Vcard({{"email", json::object(), "text", "abuse@lab"}})}}}}};
    // startAddress and endAddress join into one Range line, and the cidr0 prefix and length become
    // "/24". The abuse entity has no "fn", so it yields only its email line.
    EXPECT_EQ(RenderRdapDocument(v4),
              (Lines{"Object: ip network", "Range: 198.51.100.0 - 198.51.100.255",
                     "CIDR: 198.51.100.0/24", "IP Version: v4", "Name: LAB-NET",
                     "Handle: NET-198-51-100-0-1", "Type: ASSIGNED PA", "Country: NL",
                     "Parent: NET-198-0-0-0-0", "Abuse Contact Email: abuse@lab"}));

    // With no ipVersion member there is no "IP Version" line, and the CIDR is taken from
    // "v6prefix" rather than "v4prefix".
    const json v6 = {{"objectClassName", "ip network"},
                     {"startAddress", "2001:db8::"},
                     {"endAddress", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
                     {"cidr0_cidrs", {{{"v6prefix", "2001:db8::"}, {"length", 32}}}},
                     {"name", "DOC-V6"}};
    EXPECT_EQ(
        RenderRdapDocument(v6),
        (Lines{"Object: ip network", "Range: 2001:db8:: - 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff",
               "CIDR: 2001:db8::/32", "Name: DOC-V6"}));

    const json as = {{"objectClassName", "autnum"},
                     {"handle", "AS64500"},
                     {"startAutnum", 64500},
                     {"endAutnum", 64500},
                     {"name", "LAB-AS"},
                     {"type", "DIRECT ALLOCATION"},
                     {"country", "SE"}};
    // Equal start and end numbers collapse to one "AS Number" line, with the number prefixed by
    // "AS".
    EXPECT_EQ(RenderRdapDocument(as),
              (Lines{"Object: autnum", "AS Number: AS64500", "Name: LAB-AS", "Handle: AS64500",
                     "Type: DIRECT ALLOCATION", "Country: SE"}));
    // When start and end differ, a single "AS Range" line shows both numbers, each with the "AS"
    // prefix.
    const json range = {
        {"objectClassName", "autnum"}, {"startAutnum", 64496}, {"endAutnum", 64511}};
    EXPECT_EQ(RenderRdapDocument(range), (Lines{"Object: autnum", "AS Range: AS64496 - AS64511"}));
}

// Known members with values of another type, or not objects where objects belong, are skipped
// one by one; the rest of the document still shows.
TEST(RdapRender, UnexpectedShapesAreSkipped) {
    // Each member here fails in its own way. The handle is an array and status is a string, not a
    // list. Of the events, one is not an object, one has an array eventAction, and one has no
    // date. Of the name servers, one is a string and one has an array ldhName. delegationSigned is
    // a string, not a bool, and the DS keyTag is null.
    const json odd = {
        {"objectClassName", "domain"},
        {"ldhName", "example.com"},
        {"handle", json::array()},
        {"status", "active"},
        {"events",
         {42, {{"eventAction", {7}}, {"eventDate", "x"}}, {{"eventAction", "expiration"}}}},
        {"nameservers", {"ns.example", {{"ldhName", {1}}}, {{"unicodeName", "ns2.example"}}}},
        {"secureDNS", {{"delegationSigned", "yes"}, {"dsData", {{{"keyTag", nullptr}}}}}},
        {"entities",
         {"x",
          {{"roles", "registrar"}},
          {{"roles", {"registrar"}}, {"vcardArray", {"vcard", "broken"}}},
          {{"roles", {"abuse"}}, {"vcardArray", {"vcard", {{"fn"}, {"email", {}, "text", 5}}}}}}},
        {"remarks", {{{"title", {5}}, {"description", "not a list"}}}},
        {"notices", "none"},
        {"links", {{{"rel", "related"}, {"href", "http://insecure.example/"}}}},
    };
    // Of all the malformed members, only these survive. The third name server has only a
    // unicodeName, so it is shown by that. The remark's title is an array, so it falls back to
    // "(untitled)", and its description is a string, so it adds no lines. No entity yields a line,
    // and the notices, being a string, yield nothing.
    EXPECT_EQ(RenderRdapDocument(odd), (Lines{"Object: domain", "Domain Name: example.com",
                                              "Name Server: ns2.example", "Remark: (untitled)"}));
    // This related link has neither the RDAP type nor an https href, and one of those two
    // differences is enough for an empty result.
    EXPECT_EQ(RegistrarLink(odd), "");
    // A document that is not an object renders no lines at all, not even "Object:".
    for (const json& notObject : {json(nullptr), json(3), json("text"), json::array({1, 2})})
        EXPECT_TRUE(RenderRdapDocument(notObject).empty()) << notObject.dump();
}

TEST(RdapRender, ErrorDocuments) {
    // The title, a colon and the description lines joined by single spaces.
    EXPECT_EQ(ErrorDocumentText({{"errorCode", 404},
                                 {"title", "Not Found"},
                                 {"description", {"No such domain.", "Try later."}}}),
              "Not Found: No such domain. Try later.");
    // With no title, only the description lines are returned, with no colon.
    EXPECT_EQ(ErrorDocumentText({{"description", {"Only a description"}}}), "Only a description");
    // An errorCode alone gives nothing to show.
    EXPECT_EQ(ErrorDocumentText({{"errorCode", 404}}), "");
    EXPECT_EQ(ErrorDocumentText(json::array()), "");
}

} // namespace
