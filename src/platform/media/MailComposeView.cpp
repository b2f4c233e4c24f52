/*
 * Lays out a mail form and moves a message in and out of it. The view is built once by create;
 * show then fills the fields and places the attachment labels, and takeInto reads the edited text
 * back into a message. Recipients are a list in the message but a single line of text in the form,
 * so they are joined on the way in and split on the way out. The body's frame depends on the
 * number of attachments, so show sets it.
 */
#include "platform/media/MailComposeView.h"

#include <algorithm>

#include "platform/foundation/Json.h"

namespace platform::media {

namespace ui = platform::ui;
namespace resize = ui::autoresizing;

namespace {

// With these heights the three rows start at 44, 80 and 116, and what follows them at 152.
constexpr double kBarHeight = 44;
constexpr double kRowHeight = 36;
constexpr double kNameWidth = 70;
constexpr double kMargin = 8;

// The body takes many lines; the page draws it as a text area.
class MailBodyField : public ui::TextField {
public:
    using TextField::TextField;
    void describe(nlohmann::json& out) const override {
        TextField::describe(out);
        out["multiline"] = true;
    }
};

std::string joined(const std::vector<std::string>& addresses) {
    std::string out;
    // The separator goes in front of an address once there is text before it, so none trails at
    // the end.
    for (const auto& address : addresses) out += (out.empty() ? "" : ", ") + address;
    return out;
}

// "a@x, b@y" as the addresses; blanks around each and empty entries are dropped.
std::vector<std::string> addressesIn(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets the last part be handled even when it is empty: for "a@x," the second pass starts
    // at the text's end, finds nothing and drops it. "a@x; ,b@y" splits into "a@x", " " and "b@y",
    // and yields two addresses.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;", start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        const auto first = part.find_first_not_of(" \t");
        if (first != std::string::npos) out.push_back(part.substr(first, part.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return out;
}

std::string sizeText(std::size_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    // Adding half a unit rounds to the nearest: 1535 bytes read "1 KB" and 1536 read "2 KB". Just
    // under a megabyte this gives "1024 KB".
    if (bytes < 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " KB";
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

std::shared_ptr<ui::Button> barButton(const std::string& title, ui::Rect frame, unsigned mask) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(ui::Color::rgb(0.0, 0.48, 1.0));
    button->setAutoresizingMask(mask);
    return button;
}

}  // namespace

// The fields exist only after build has run, and show and takeInto use them unchecked, so a view
// must be made through here.
std::shared_ptr<MailComposeView> MailComposeView::create(ui::Rect frame) {
    auto view = std::make_shared<MailComposeView>(frame);
    view->build();
    return view;
}

void MailComposeView::build() {
    const double width = bounds().width;
    setBackgroundColor(ui::Color::whiteColor());
    auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, width, kBarHeight});
    bar->setBackgroundColor(ui::Color::white(0.94));
    bar->setAutoresizingMask(resize::kFlexibleWidth);
    m_cancel = barButton("Cancel", {kMargin, 4, 70, kBarHeight - 8}, resize::kFlexibleRightMargin);
    // The flexible left margin keeps Send at the right edge as the bar widens. At a width of 320
    // it starts at 242, and the title spans 90 to 230 between the buttons.
    m_send = barButton("Send", {width - kMargin - 70, 4, 70, kBarHeight - 8}, resize::kFlexibleLeftMargin);
    m_title = std::make_shared<ui::Label>(ui::Rect{90, 0, width - 180, kBarHeight});
    m_title->setText("New Message");
    m_title->setTextAlignment(ui::TextAlignment::Center);
    m_title->setFont(ui::Font::boldSystemFont(17));
    m_title->setAutoresizingMask(resize::kFlexibleWidth);
    bar->addSubview(m_cancel);
    bar->addSubview(m_title);
    bar->addSubview(m_send);
    addSubview(bar);
    m_to = addRow("To:", kBarHeight);
    m_cc = addRow("Cc:", kBarHeight + kRowHeight);
    m_subject = addRow("Subject:", kBarHeight + 2 * kRowHeight);
    // No frame yet: show gives it one below the attachments.
    m_body = std::make_shared<MailBodyField>();
    m_body->setAutoresizingMask(resize::kFlexibleWidth | resize::kFlexibleHeight);
    addSubview(m_body);
}

std::shared_ptr<ui::TextField> MailComposeView::addRow(const std::string& name, double y) {
    auto label = std::make_shared<ui::Label>(ui::Rect{kMargin, y, kNameWidth, kRowHeight});
    label->setText(name);
    label->setTextColor(ui::Color::gray());
    label->setFont(ui::Font::systemFont(15));
    addSubview(label);
    // At a width of 320 the field runs from 78 to 312, leaving the margin on its right; the line
    // below continues to the edge.
    auto field = std::make_shared<ui::TextField>(ui::Rect{kMargin + kNameWidth, y + 4, bounds().width - 2 * kMargin - kNameWidth, kRowHeight - 8});
    field->setFont(ui::Font::systemFont(15));
    field->setAutoresizingMask(resize::kFlexibleWidth);
    addSubview(field);
    auto line = std::make_shared<ui::View>(ui::Rect{kMargin, y + kRowHeight - 1, bounds().width - kMargin, 1});
    line->setBackgroundColor(ui::Color::white(0.85));
    line->setAutoresizingMask(resize::kFlexibleWidth);
    addSubview(line);
    return field;
}

void MailComposeView::show(const MailMessage& message) {
    m_to->setText(joined(message.toRecipients()));
    m_cc->setText(joined(message.ccRecipients()));
    m_subject->setText(message.subject());
    m_body->setText(message.body());
    // The text field cannot tell HTML from plain text, so the flag is kept here for takeInto to
    // hand back.
    m_isHtml = message.isHtml();
    // Labels of the message shown before are removed first, so show can be called repeatedly
    // without stacking them.
    for (const auto& label : m_attachments) label->removeFromSuperview();
    m_attachments.clear();
    double y = kBarHeight + 3 * kRowHeight;
    for (const MailAttachment& attachment : message.attachments()) {
        auto label = std::make_shared<ui::Label>(ui::Rect{kMargin, y, bounds().width - 2 * kMargin, kRowHeight - 8});
        label->setText("Attachment: " + attachment.fileName + " (" + sizeText(attachment.data.size()) + ")");
        label->setFont(ui::Font::systemFont(14));
        label->setTextColor(ui::Color::darkGray());
        label->setAutoresizingMask(resize::kFlexibleWidth);
        addSubview(label);
        m_attachments.push_back(label);
        y += kRowHeight - 8;
    }
    // With two attachments y is 208, so in a view 480 high the body starts at 214 and is 260 high,
    // ending 6 above the bottom. When little room is left it still gets one row's height and may
    // run past the bottom edge.
    m_body->setFrame({kMargin, y + 6, bounds().width - 2 * kMargin, std::max(kRowHeight, bounds().height - y - 12)});
}

// Replaces the recipients, subject and body with what the form holds now; the attachments are only
// displayed, so they are not written back.
void MailComposeView::takeInto(MailMessage& message) const {
    message.setToRecipients(addressesIn(m_to->text()));
    message.setCcRecipients(addressesIn(m_cc->text()));
    message.setSubject(m_subject->text());
    message.setBody(m_body->text(), m_isHtml);
}

}  // namespace platform::media
