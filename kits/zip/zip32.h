#pragma once

/**
 * Adds files to a ZIP archive, as the command "zip -jg -n .sim archive files"
 * would: the archive is created when it does not exist and keeps its other
 * entries (an entry of the same name is replaced); each file is stored under
 * its name without directory; files whose names end with ".sim" are stored
 * without compression, every other file is deflated (at level 6). New names
 * are added to an existing archive in place, at a cost proportional to the new
 * files (not to the archive); an entry being replaced, or a zip64 or encrypted
 * archive, costs a rewrite.
 *
 * @param count   number of file names that follow the archive name (at least 1)
 * @param archive path of the archive
 * @param ...     count file names (const char*)
 * @return 0 on success; ZIP32_BAD_ARGUMENTS when count or a name is missing.
 * @throws const char* "zip error: <what> (<detail>)" when a file cannot be read
 *         or the archive cannot be opened or written; the archive on disk is
 *         then left as it was.
 */
int zip32(int count, const char* archive, ...);

/**
 * The command entry behind zip32: argv[0] is the program name, then options
 * ("-j" store names without directory, "-g" grow the archive, "-n" followed by
 * a ':'-separated list of name endings to store uncompressed; letters may be
 * combined as in "-jg"), then the archive and the files. Same results and
 * failures as zip32.
 */
int zipCommand(int argc, const char* const* argv);

/// Return code of a call with missing or unknown arguments.
constexpr int ZIP32_BAD_ARGUMENTS = 16;
