// File-system operations on pathnames: existence, listings, the fields of a
// file's long listing line, links, directories, fifos, removal, comparison
// of contents, compressed files, and loading a file of expressions.
//
// Where the answer can be had from the system itself (existence, the kind
// of a file, directory listings, links, directories, fifos, comparing
// contents) it is asked directly.  Where the answer is the text a program
// prints (the listing line of `file_info`) or the program's work is the
// point (rm -r -f, compress, uncompress), the program is started with an
// argument vector, the pathname as one argument behind "--", in the C
// locale; its output comes back through scratch files made with mkstemp in
// `tmp_` and unlinked at once, so nothing is left behind on any path.
//
// The operations that need a real file refuse "-" with "Invalid pathname".
// Several of these names are also POSIX functions (mkdir, mkfifo, symlink):
// code in this namespace that means the system call spells it ::mkdir.
#pragma once

#include <functional>
#include <string>

#include "core/value.h"

namespace caldrakit {

// The pathname as one shell word that the shell reads back as exactly its
// characters: in single quotes, each single quote written as '\''.
std::string quotify(const std::string& pathname);

// True when something (a symbolic link included, even a dangling one) is at
// the pathname.  A pathname that cannot be examined for another reason (a
// component that is not a directory, no permission) is an impossible state.
bool file_exists_p(const std::string& pathname);

// The names in a directory, without "." and "..", in byte order (as ls -A
// lists them in the C locale); the one pathname itself for anything that is
// not a directory; the empty list when nothing is there.
Value directory_list(const std::string& pathname);

// The pathname and every path below it, as find -print gives them: each
// directory before its contents, the entries of a directory in the order
// the system reads them; symbolic links are not followed.
Value recursive_directory_list(const std::string& pathname);

// The line that ls -l -d prints for the file (ls -n -d with numeric true:
// owner and group as numbers).
std::string file_info(const std::string& pathname, bool numeric = false);

// Fields of the listing line (counted from 0: flags, links, owner, group,
// length, month, day, time or year).
std::string file_permission_flags(const std::string& pathname);
Value file_number_of_links(const std::string& pathname);
Value file_userid(const std::string& pathname);   // the owner's name
Value file_uid(const std::string& pathname);      // the owner's number
Value file_groupid(const std::string& pathname);  // the group's name
Value file_gid(const std::string& pathname);      // the group's number
Value file_length(const std::string& pathname);   // false when not a number
Value file_mtime_month(const std::string& pathname);  // 1 for "Jan" .. 12 for "Dec"
Value file_mtime_date(const std::string& pathname);
std::string file_mtime_time_year(const std::string& pathname);  // "12:00" or a year

// The kind of file, as the first letter of the listing's flags tells it;
// symbolic links are not followed.
bool directory_p(const std::string& pathname);
bool symlink_p(const std::string& pathname);
bool file_p(const std::string& pathname);
// What a symbolic link points to; "Not a link" for anything else.
std::string symlink_target(const std::string& pathname);

// ln -s target link: a link that names an existing directory gets the link
// inside it, under the last component of the target.  "SYMLINK failed".
void symlink(const std::string& target, const std::string& link);
void mkdir(const std::string& pathname);   // "MKDIR failed"
void rm(const std::string& pathname);      // rm -r -f; "RM failed"
void mkfifo(const std::string& pathname);  // "MKFIFO failed"
// Makes the directories above the pathname that do not exist yet, from the
// top down; a relative pathname's first directory is made in the working
// directory.  A pathname without "/" stops with "No directory".
void create_directory_and_parents_if_necessary(const std::string& pathname);

// True when the two files hold the same bytes; a file that cannot be read
// stops with "SAME-CONTENTS? failed".
bool same_contents_p(const std::string& a, const std::string& b);

bool compressed_p(const std::string& pathname);       // ends in ".Z"
std::string compressed(const std::string& pathname);  // pathname + ".Z"
// compress -f and uncompress; the wait status (exit code times 256), not
// checked; a program that cannot be started counts as status 127 * 256.
int compress(const std::string& pathname);
int uncompress(const std::string& pathname);

// Reads the values of a file (default extension "sc"; "-" is standard
// input) in order up to its end and hands each to `evaluate`.  Without an
// evaluator the values are read and dropped.
void ld(const std::string& pathname, const std::function<void(const Value&)>& evaluate = {});

}  // namespace caldrakit
