// The expert notes: folders "Expertise" holding one folder per topic and per
// note a text (.txt) and an optional picture (.jpg). The tree of topics and
// notes and the lookup of a note's files, without widgets.
#pragma once

#include <string>
#include <vector>

namespace zym {

// The existing notes folders in listing order: "Expertise" in the program
// folder, then on drives C, D and W where present; a folder that is the same
// directory as an earlier one is left out.
std::vector<std::string> ExpertNotesFolders(const std::string& programDir);

struct NoteTopic {
  std::string name;
  std::vector<std::string> notes;
};

// Adds the topics of one notes folder: every real folder (no symbolic link,
// no name beginning with ".") becomes a topic, sorted by name; a note is a
// file or folder name cut at its first "."; a note already listed under a
// topic of the same name (letter case ignored) is not listed again.
void ScanNotes(const std::string& folder, std::vector<NoteTopic>& topics);

// The first existing file topic/note + extension across the folders (names
// matched regardless of case); empty when none exists.
std::string FindNoteFile(const std::vector<std::string>& folders, const std::string& topic, const std::string& note,
                         const std::string& extension);

}  // namespace zym
