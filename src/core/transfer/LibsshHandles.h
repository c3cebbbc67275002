/*
 * Wraps each libssh and SFTP handle type in a std::unique_ptr whose deleter calls the matching
 * libssh release function. The handle is then released once, when its owner is reset or goes out
 * of scope.
 */
#pragma once

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <memory>

// Every libssh handle is owned by one of these, so no path forgets to free one.
namespace LibsshHandles {

struct SessionDeleter {
    void operator()(ssh_session session) const
    {
        // Disconnecting needs a live session, so it has to come before ssh_free releases the
        // struct.
        ssh_disconnect(session);
        ssh_free(session);
    }
};
struct SFTPSessionDeleter {
    void operator()(sftp_session sftp) const { sftp_free(sftp); }
};
struct SFTPFileDeleter {
    // sftp_close both closes the remote handle and releases the struct, so file handles have no
    // separate free step.
    void operator()(sftp_file file) const { sftp_close(file); }
};
struct SFTPDirectoryDeleter {
    void operator()(sftp_dir directory) const { sftp_closedir(directory); }
};
struct SFTPAttributesDeleter {
    void operator()(sftp_attributes attributes) const { sftp_attributes_free(attributes); }
};
struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

using Session = std::unique_ptr<ssh_session_struct, SessionDeleter>;
using SFTPSession = std::unique_ptr<sftp_session_struct, SFTPSessionDeleter>;
using SFTPFile = std::unique_ptr<sftp_file_struct, SFTPFileDeleter>;
using SFTPDirectory = std::unique_ptr<sftp_dir_struct, SFTPDirectoryDeleter>;
using SFTPAttributes = std::unique_ptr<sftp_attributes_struct, SFTPAttributesDeleter>;
using Key = std::unique_ptr<ssh_key_struct, KeyDeleter>;

} // namespace LibsshHandles
