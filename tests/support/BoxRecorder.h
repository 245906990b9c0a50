#pragma once
// Message boxes recorded instead of shown, and questions answered from a script. A test hands
// Presenter() to the window or dialog it makes; nothing is installed for the process, so every
// window of a test has the boxes of its own recorder. The presenter keeps the record alive: a
// window that outlives its recorder still finds it.

#include "platform/MessageBoxes.h"

#include <QStringList>
#include <deque>
#include <memory>

class BoxRecorder {
    struct Record {
        QStringList boxes;
        QStringList details;
        std::deque<MessageBoxAnswer> answers;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();

public:
    BoxRecorder() = default;
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    QStringList& boxes = record_->boxes;      // texts of every message box shown, in order
    QStringList& details = record_->details;  // their details, one for each box (empty: none)

    // Answers for yes/no questions, in order; without one the answer is No.
    void AnswerNext(MessageBoxAnswer answer) { record_->answers.push_back(answer); }

    MessageBoxPresenter Presenter() const {
        return MessageBoxPresenter([record = record_](const QString& text, MessageBoxButtons buttons, const QString& more) {
            record->boxes << text;
            record->details << more;
            if (buttons == MessageBoxButtons::Ok) return MessageBoxAnswer::Ok;
            if (record->answers.empty()) return MessageBoxAnswer::No;
            const MessageBoxAnswer answer = record->answers.front();
            record->answers.pop_front();
            return answer;
        });
    }
};
