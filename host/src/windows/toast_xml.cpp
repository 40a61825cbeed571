/*
 * Builds the toast XML as text, passing every title, body and argument through xml_text.
 */
#include "windows/toast_xml.hpp"

namespace civora::windows_host {

namespace {

// Text for an element or an attribute in double quotes. XML 1.0 has no way to write most control
// characters, and Windows refuses the whole toast for one: they become U+FFFD.
std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Bytes are handled one by one: UTF-8 lead and continuation bytes are 0x80 or above, so they
    // pass through untouched, and only the single-byte controls other than tab, line feed and
    // carriage return are replaced.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += c;
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string toast_xml(std::string_view title, std::string_view body, std::string_view launch,
                      Urgency urgency) {
    // Escaped once and used both for the toast's launch and for the button's arguments, so a click
    // on either hands back the same text.
    const std::string argument = xml_text(launch);
    std::string xml = "<toast launch=\"" + argument + "\"";
    if (urgency == Urgency::critical) xml += " scenario=\"reminder\"";
    // Example: title A & B, an empty body and low urgency give a single text element A &amp; B and
    // a silent audio element, with no scenario and no actions.
    xml += "><visual><binding template=\"ToastGeneric\"><text>" + xml_text(title) + "</text>";
    if (!body.empty()) xml += "<text>" + xml_text(body) + "</text>";
    xml += "</binding></visual>";
    if (urgency == Urgency::critical) {
        xml += "<actions><action content=\"" + xml_text(kOpenLabel) + "\" arguments=\"" + argument +
               "\" activationType=\"foreground\"/></actions>";
    }
    if (urgency == Urgency::low) xml += "<audio silent=\"true\"/>";
    return xml + "</toast>";
}

}  // namespace civora::windows_host
