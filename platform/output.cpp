// What Output and OutputFolder do alike on every system.
#include "output_state.h"

namespace tarven::platform {

// The constant false lets a caller record the error and return in one statement, as in return
// s.failed(errno).
bool Output::State::failed(SystemError error) {
    reason = reason_of(error);
    return false;
}

// Leaves stream and named alone: they belong to an output still in flight, which has to be
// discarded before this is called.
void Output::State::start(Existing how) {
    placing = Placing::NONE;
    existing = how;
    refusal = Refusal::NONE;
    reason.clear();
}

Output::Output() : state_(std::make_unique<State>()) {}

Output::~Output() {
    discard();
}

Refusal Output::refusal() const {
    return state_->refusal;
}

const std::string& Output::reason() const {
    return state_->reason;
}

bool Output::writes_new_file() const {
    return state_->placing == Placing::REPLACING;
}

void Output::discard() {
    State& s = *state_;
    // Closed before the removal, since Windows does not normally delete a file that is still open.
    // The null pointer keeps a second discard, such as the destructor's, from closing the stream
    // twice.
    if (s.stream != nullptr) {
        std::fclose(s.stream);
        s.stream = nullptr;
    }
    s.remove_unfinished();
}

bool OutputFolder::State::failed(SystemError error) {
    reason = reason_of(error);
    return false;
}

void OutputFolder::State::start(Existing how) {
    refusal = Refusal::NONE;
    existing = how;
    left_over.clear();
}

OutputFolder::OutputFolder() : state_(std::make_unique<State>()) {}

OutputFolder::~OutputFolder() {
    discard();
}

Refusal OutputFolder::refusal() const {
    return state_->refusal;
}

const std::string& OutputFolder::reason() const {
    return state_->reason;
}

const std::string& OutputFolder::left_over() const {
    return state_->left_over;
}

void OutputFolder::discard() {
    state_->remove_unfinished();
}

} // namespace tarven::platform
