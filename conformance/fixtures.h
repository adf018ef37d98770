// The files the cases open, written by the suite itself into a folder of its
// own at first use, so that the same run works on a PC and in the game.
#pragma once

#include <string>

namespace conformance {

// Where fixtures are written; set by the mod before the cases run. Removes
// the fixtures a killed run left there.
void SetFixtureFolder(const char* folder);
// Removes every fixture written, and the folder.
void RemoveFixtures();

// The path of the named fixture (the k... names of fixture_files.h),
// written on first use; empty if it cannot be written, which makes the
// running case a SKIP.
std::string Fixture(const char* name);
// The path of a fixture of the caller's `bytes` (a playlist naming the
// network topic's server, say), written now; empty, and the case a SKIP, if
// it cannot be. Removed with the others.
std::string FixtureOf(const char* name, const std::string& bytes);

} // namespace conformance
