/*
 * Checks that the local publisher's server certificate was issued by its own authority for
 * localhost, reading both files from the user's data folder. Only when that check passes is the
 * certificate accepted by the web context, for each configured host.
 */
#include "linux/local_publisher.hpp"

#include <filesystem>
#include <iostream>

#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

namespace {

// Where the publishing kit keeps its authority, under the user's data folder.
constexpr const char* kAuthorityFolder = "fr.civora.publisher/authority";

// Returns an empty string when the chain verifies, otherwise a readable reason. The chain is
// checked against the authority file alone, for a server named localhost, so a certificate for
// another name or from another issuer yields non-zero flags.
std::string certificate_problem(GTlsCertificate* server, const std::string& ca_path) {
    GError* error = nullptr;
    auto database = take_ref(g_tls_file_database_new(ca_path.c_str(), &error));
    if (!database) {
        GErrorPtr owned(error);
        return owned->message;
    }
    auto identity = take_ref(g_network_address_new("localhost", 0));
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        G_TLS_DATABASE(database.get()), server, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
        G_SOCKET_CONNECTABLE(identity.get()), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    if (error != nullptr) {
        GErrorPtr owned(error);
        return owned->message;
    }
    if (flags != 0) return "not signed by the local authority for localhost, or expired";
    return {};
}

}  // namespace

void trust_local_publisher(WebKitWebContext* context, const std::vector<std::string>& hosts) {
    // No hosts means no files are read and nothing is reported.
    if (hosts.empty()) return;
    const auto folder = std::filesystem::path(g_get_user_data_dir()) / kAuthorityFolder;
    const std::string ca_path = (folder / "ca.pem").string();
    const std::string server_path = (folder / "localhost.pem").string();

    GError* error = nullptr;
    auto server = take_ref(g_tls_certificate_new_from_file(server_path.c_str(), &error));
    std::string problem;
    if (!server) {
        GErrorPtr owned(error);
        problem = owned->message;
    } else {
        problem = certificate_problem(server.get(), ca_path);
    }
    if (!problem.empty()) {
        std::cerr << "civora: the local publisher's sites will be refused: " << server_path << ": "
                  << problem << '\n';
        return;
    }
    // The same certificate is allowed for each host separately; hosts not in the list get no
    // exception.
    for (const std::string& host : hosts) {
        webkit_web_context_allow_tls_certificate_for_host(context, server.get(), host.c_str());
    }
}

}  // namespace civora::linux_host
