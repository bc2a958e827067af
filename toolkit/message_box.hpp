// Modal message boxes, with a seam through which tests answer them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tk {

enum class ModalResult { Pending, OK, Cancel, Yes, No, Closed };
enum class MessageIcon { Error, Question, Information, Warning };

struct MessageBoxRequest {
    std::string title;
    std::string text;
    MessageIcon icon;
    std::vector<ModalResult> buttons;
    ModalResult default_button;
};

// Shows a real modal box (a nested event loop runs while it waits) and returns the answer.
ModalResult MessageBox(const MessageBoxRequest& request);

// Test seam: when set, every box is still built and shown, and is then answered with what the
// function returns, from inside the box's own modal loop. Returning ModalResult::Pending leaves
// the box up until AnswerMessageBox. Pass nullptr to restore user answers.
using MessageBoxAnswerer = std::function<ModalResult(const MessageBoxRequest&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
// Test seam: answers the innermost box that the answerer left pending; false when there is none.
// Call it from inside that box's loop (a source dispatched while it shows).
bool AnswerMessageBox(ModalResult answer);

}  // namespace tk
