// The undo model: osb::command (an undoable action with a name), osb::macro_command (several
// commands as one) and osb::undo_redo_history (the performed commands in order, with the
// position of the last performed one, for undo, redo and jumps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/delegate.h"
#include "foundation/event.h"
#include "foundation/property.h"

namespace osb {

class command {
  public:
    virtual ~command() = default;
    virtual void perform() {}
    virtual void revert() {}

    // What the history reports for undo and redo.
    std::string name;
};

// Performs its commands in order and reverts them in reverse order.
class macro_command : public command {
  public:
    void perform() override;
    void revert() override;

    std::vector<std::unique_ptr<command>> commands;
};

// The last history constructed is the process-wide one until it is destroyed. Not thread-safe:
// one thread uses a history.
class undo_redo_history {
  public:
    undo_redo_history();
    // A copy takes index and executing only; its list is empty.
    undo_redo_history(const undo_redo_history& other);
    undo_redo_history& operator=(const undo_redo_history& other);
    virtual ~undo_redo_history();

    // Takes a command the caller has already performed. Cuts the redo tail, trims the oldest
    // commands to stay below max_size (when it is not -1), appends; without recording only the
    // new command is kept.
    void add_command(std::unique_ptr<command> c);
    // Reverts the command at index and steps back; nothing when there is none.
    void undo();
    // Performs the command after index and steps forward; nothing when there is none.
    void redo();
    // Redoes or undoes until index is the position or a step changes nothing; updated fires
    // once at the end.
    void go_to(int position);
    void clear();

    [[nodiscard]] bool can_undo() const;
    [[nodiscard]] bool can_redo() const;
    // The command at index / after index; null when there is none.
    command* undo_command() const;
    command* redo_command() const;
    std::string undo_name() const;
    std::string redo_name() const;
    int count() const { return static_cast<int>(commands_.size()); }
    command* command_at(int position) const;

    // The process-wide history; null when none lives.
    static undo_redo_history* history_instance();

    event updated;                        // after every undo, redo and jump
    delegate_p1<command*> command_added;  // with each added command, before added
    event added;
    property<int> max_size{-1};  // -1: no limit
    pbool recording{true};       // false: only the last added command is kept
    pbool executing{false};      // while the history performs or reverts a command
    property<int> index{0};      // position of the last performed command; -1 for none

  private:
    std::vector<std::unique_ptr<command>> commands_;
};

}  // namespace osb
