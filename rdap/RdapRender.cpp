/*
 * Turns a parsed RDAP JSON document into "Name: value" lines. RenderRdapLines reads the top-level
 * members in a fixed order and hands each line to an RdapLineSink; RenderRdapDocument collects
 * those lines in a vector. Every read goes through Member, Text and Items, which give nothing, or
 * an empty array, for a missing member or one of an unexpected type, so such a member yields no
 * line. Add drops any line whose value is absent or empty. RegistrarLink and ErrorDocumentText
 * read the same kind of document on their own.
 */
#include "RdapRender.h"

#include <optional>

namespace {

using nlohmann::json;

// Server text on one line: control characters (line ends among them) become spaces.
std::string OneLine(const std::string& s) {
    std::string out = s;
    // Only bytes below 0x20 and 0x7F are replaced; bytes of 0x80 and above pass, so multibyte
    // UTF-8 text is kept whole.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

// Null when the holder is not an object or has no such member, so callers may pass any array item
// without checking its type first.
const json* Member(const json& object, const char* name) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Strings come back as one line and integers as decimal text ("length": 24 gives "24"); floats,
// booleans, null, arrays and objects give nullopt.
std::optional<std::string> Text(const json& object, const char* name) {
    const json* m = Member(object, name);
    if (m == nullptr)
        return std::nullopt;
    if (m->is_string())
        return OneLine(m->get<std::string>());
    if (m->is_number_integer())
        return std::to_string(m->get<int64_t>());
    if (m->is_number_unsigned())
        return std::to_string(m->get<uint64_t>());
    return std::nullopt;
}

// The members of an array member, or an empty array when it is missing or not one.
const json& Items(const json& object, const char* name) {
    // Static, so the returned reference stays valid after the call and callers can loop over the
    // result without checking it.
    static const json empty = json::array();
    const json* m = Member(object, name);
    return m != nullptr && m->is_array() ? *m : empty;
}

// The value "" counts as absent, so no line ever ends in an empty ": ".
void Add(RdapLineSink& lines, const std::string& name, const std::optional<std::string>& value) {
    if (value && !value->empty())
        lines.push_back(name + ": " + *value);
}

// Upper-cases an ASCII letter at the start and after each space: "last changed" gives "Last
// Changed"; a letter after a hyphen stays lower case.
std::string Capitalised(std::string s) {
    bool start = true;
    for (char& c : s) {
        if (start && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        start = c == ' ';
    }
    return s;
}

bool HasRole(const json& entity, const std::string& role) {
    for (const auto& r : Items(entity, "roles"))
        if (r.is_string() && r.get<std::string>() == role)
            return true;
    return false;
}

// One property of a jCard ("fn", "email", "tel", "org"): every value of it, each as text.
std::vector<std::string> VcardValues(const json& entity, const std::string& property) {
    std::vector<std::string> values;
    const json& card = Items(entity, "vcardArray");
    // A jCard is ["vcard", [properties...]]; each property is [name, parameters, type, value...],
    // so its values start at index 3.
    if (card.size() < 2 || !card[1].is_array())
        return values;
    for (const auto& p : card[1]) {
        if (!p.is_array() || p.size() < 4 || !p[0].is_string() ||
            p[0].get<std::string>() != property)
            continue;
        for (size_t i = 3; i < p.size(); ++i) {
            std::string v;
            if (p[i].is_string())
                v = p[i].get<std::string>();
            else if (p[i].is_array() && !p[i].empty() && p[i][0].is_string())
                v = p[i][0].get<std::string>();
            // Example: ["tel", {}, "uri", "tel:+1-555-0100"] gives "+1-555-0100".
            if (property == "tel" && v.rfind("tel:", 0) == 0)
                v.erase(0, 4);
            if (property == "email" && v.rfind("mailto:", 0) == 0)
                v.erase(0, 7);
            if (!v.empty())
                values.push_back(OneLine(v));
        }
    }
    return values;
}

std::optional<std::string> First(const std::vector<std::string>& values) {
    if (values.empty())
        return std::nullopt;
    return values.front();
}

// The registrar's IANA number, from its public identifiers.
std::optional<std::string> IanaId(const json& entity) {
    for (const auto& id : Items(entity, "publicIds")) {
        const auto type = Text(id, "type");
        // The first identifier whose type mentions IANA decides, even when it has no identifier;
        // later ones are not looked at.
        if (type && type->find("IANA") != std::string::npos)
            return Text(id, "identifier");
    }
    return std::nullopt;
}

void AddAbuse(RdapLineSink& lines, const json& entity) {
    // Only the first name, but every email address and phone number, each on its own line.
    Add(lines, "Abuse Contact", First(VcardValues(entity, "fn")));
    for (const auto& email : VcardValues(entity, "email"))
        Add(lines, "Abuse Contact Email", email);
    for (const auto& tel : VcardValues(entity, "tel"))
        Add(lines, "Abuse Contact Phone", tel);
}

std::string RoleTitle(const std::string& role) {
    // "technical" gives "Technical Contact"; any other role, such as "registrant", gives just
    // "Registrant".
    if (role == "administrative" || role == "technical" || role == "billing")
        return Capitalised(role) + " Contact";
    return Capitalised(role);
}

// Entities, nested ones included: the registrar and abuse contacts first, then the others.
void AddEntities(RdapLineSink& lines, const json& holder, int depth) {
    // The top-level call passes 0, so at most five levels of nested entities are shown, and the
    // recursion is bounded however deep the document nests them.
    if (depth > 4)
        return;
    for (const auto& entity : Items(holder, "entities")) {
        // The registrar role is checked first, so an entity that is also the abuse contact shows
        // only as the registrar.
        if (HasRole(entity, "registrar")) {
            Add(lines, "Registrar", First(VcardValues(entity, "fn")));
            Add(lines, "Registrar IANA ID", IanaId(entity));
            Add(lines, "Registrar Handle", Text(entity, "handle"));
        } else if (HasRole(entity, "abuse")) {
            AddAbuse(lines, entity);
        } else {
            // One line per role: an entity that is both administrative and technical appears
            // twice, with the same name each time.
            for (const auto& role : Items(entity, "roles")) {
                if (!role.is_string())
                    continue;
                const std::string title = RoleTitle(OneLine(role.get<std::string>()));
                std::optional<std::string> name = First(VcardValues(entity, "fn"));
                if (!name)
                    name = First(VcardValues(entity, "org"));
                const auto handle = Text(entity, "handle");
                // Both known gives "Example Ltd (H123)"; otherwise whichever one exists, or no
                // line.
                if (name && handle)
                    Add(lines, title, *name + " (" + *handle + ")");
                else
                    Add(lines, title, name ? name : handle);
                for (const auto& email : VcardValues(entity, "email"))
                    Add(lines, title + " Email", email);
            }
        }
        // Nested entities follow their parent's lines, in document order.
        AddEntities(lines, entity, depth + 1);
    }
}

std::string EventTitle(const std::string& action) {
    if (action == "registration")
        return "Registered";
    if (action == "expiration")
        return "Expires";
    if (action == "last changed")
        return "Last Changed";
    if (action == "last update of RDAP database")
        return "RDAP Database Updated";
    // Unknown actions keep their own words, capitalised: "transfer" gives "Transfer".
    return Capitalised(action);
}

void AddEvents(RdapLineSink& lines, const json& object) {
    for (const auto& event : Items(object, "events")) {
        const auto action = Text(event, "eventAction");
        const auto date = Text(event, "eventDate");
        // An event without both an action and a date is skipped.
        if (action && date)
            Add(lines, EventTitle(*action), date);
    }
}

void AddNameServers(RdapLineSink& lines, const json& object) {
    for (const auto& ns : Items(object, "nameservers")) {
        auto name = Text(ns, "ldhName");
        if (!name)
            name = Text(ns, "unicodeName");
        if (!name)
            continue;
        std::string addresses;
        if (const json* ips = Member(ns, "ipAddresses"))
            for (const char* family : {"v4", "v6"})
                for (const auto& a : Items(*ips, family))
                    if (a.is_string())
                        addresses +=
                            (addresses.empty() ? "" : ", ") + OneLine(a.get<std::string>());
        Add(lines, "Name Server", addresses.empty() ? *name : *name + " (" + addresses + ")");
    }
}

void AddDnssec(RdapLineSink& lines, const json& object) {
    const json* dns = Member(object, "secureDNS");
    if (dns == nullptr || !dns->is_object())
        return;
    // Only a real boolean gives a line; a string "true" is ignored.
    if (const json* s = Member(*dns, "delegationSigned"); s != nullptr && s->is_boolean())
        Add(lines, "DNSSEC",
            s->get<bool>() ? std::string("signed delegation") : std::string("unsigned"));
    for (const auto& ds : Items(*dns, "dsData")) {
        std::string record;
        // Fields are joined in this order and a missing one is left out, giving for example "12345
        // 8 2 ABCD".
        for (const char* field : {"keyTag", "algorithm", "digestType", "digest"})
            if (auto v = Text(ds, field))
                record += (record.empty() ? "" : " ") + *v;
        Add(lines, "DS Record", record);
    }
}

void AddStatus(RdapLineSink& lines, const json& object) {
    for (const auto& s : Items(object, "status"))
        if (s.is_string())
            Add(lines, "Status", OneLine(s.get<std::string>()));
}

void AddTexts(RdapLineSink& lines, const json& object, const char* member,
              const std::string& title) {
    for (const auto& item : Items(object, member)) {
        const auto heading = Text(item, "title");
        // Each remark or notice gets a heading line even without a title; its description lines go
        // straight to the sink, indented two spaces and without a name.
        Add(lines, title, heading ? heading : std::optional<std::string>("(untitled)"));
        for (const auto& d : Items(item, "description"))
            if (d.is_string() && !d.get<std::string>().empty())
                lines.push_back("  " + OneLine(d.get<std::string>()));
    }
}

void AddNetwork(RdapLineSink& lines, const json& object) {
    const auto start = Text(object, "startAddress");
    const auto end = Text(object, "endAddress");
    if (start && end)
        Add(lines, "Range", *start + " - " + *end);
    for (const auto& cidr : Items(object, "cidr0_cidrs")) {
        auto prefix = Text(cidr, "v4prefix");
        if (!prefix)
            prefix = Text(cidr, "v6prefix");
        const auto length = Text(cidr, "length");
        if (prefix && length)
            Add(lines, "CIDR", *prefix + "/" + *length);
    }
    Add(lines, "IP Version", Text(object, "ipVersion"));
}

void AddAutnum(RdapLineSink& lines, const json& object) {
    const auto start = Text(object, "startAutnum");
    const auto end = Text(object, "endAutnum");
    // The same start and end, or no end at all, give a single AS Number line.
    if (start && end && *start != *end)
        Add(lines, "AS Range", "AS" + *start + " - AS" + *end);
    else if (start)
        Add(lines, "AS Number", "AS" + *start);
}

} // namespace

void RenderRdapLines(const json& document, RdapLineSink& lines) {
    if (!document.is_object())
        return;
    // Read once to pick the sections; a document without a class still gets the common members.
    const std::string kind = Text(document, "objectClassName").value_or("");
    Add(lines, "Object", Text(document, "objectClassName"));
    if (kind == "ip network")
        AddNetwork(lines, document);
    else if (kind == "autnum")
        AddAutnum(lines, document);
    // ldhName is called "Domain Name" only for a domain object.
    Add(lines, kind == "domain" ? "Domain Name" : "Name", Text(document, "ldhName"));
    Add(lines, "Unicode Name", Text(document, "unicodeName"));
    // For a domain object its "name" member is not shown.
    if (kind != "domain")
        Add(lines, "Name", Text(document, "name"));
    Add(lines, "Handle", Text(document, "handle"));
    Add(lines, "Type", Text(document, "type"));
    Add(lines, "Country", Text(document, "country"));
    Add(lines, "Parent", Text(document, "parentHandle"));
    AddStatus(lines, document);
    AddEvents(lines, document);
    AddNameServers(lines, document);
    AddDnssec(lines, document);
    AddEntities(lines, document, 0);
    Add(lines, "WHOIS Server", Text(document, "port43"));
    AddTexts(lines, document, "remarks", "Remark");
    AddTexts(lines, document, "notices", "Notice");
}

std::vector<std::string> RenderRdapDocument(const json& document) {
    // A local sink that stores every line; they are moved out when the rendering is done.
    class Collect final : public RdapLineSink {
    public:
        void push_back(const std::string& line) override { lines.push_back(line); }
        std::vector<std::string> lines;
    } collect;
    RenderRdapLines(document, collect);
    return std::move(collect.lines);
}

std::string RegistrarLink(const json& document) {
    for (const auto& link : Items(document, "links")) {
        const auto rel = Text(link, "rel");
        const auto type = Text(link, "type");
        const auto href = Text(link, "href");
        if (rel && *rel == "related" && type && *type == "application/rdap+json" && href &&
            href->rfind("https://", 0) == 0)
            return *href;
    }
    return {};
}

std::string ErrorDocumentText(const json& document) {
    std::string description;
    for (const auto& d : Items(document, "description"))
        if (d.is_string() && !d.get<std::string>().empty())
            description += (description.empty() ? "" : " ") + OneLine(d.get<std::string>());
    const std::string title = Text(document, "title").value_or("");
    // Descriptions are joined by spaces; with only a title or only a description, that part alone
    // is returned, and with neither the result is empty.
    if (title.empty() || description.empty())
        return title + description;
    return title + ": " + description;
}
