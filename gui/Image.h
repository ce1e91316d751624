#pragma once

#include "gui/Control.h"
#include "picture/Picture.h"

#include <optional>

namespace gui {

class Form;
class ImageWidget;

// A picture panel painted as part of its form; it holds at most one picture, shown
// stretched to the panel (an icon at its own size in the top-left corner).
class Image : public Control {
public:
    explicit Image(Form &owner);

    void setStretch(bool stretch);
    bool stretch() const;

    bool hasPicture() const;
    const std::optional<picture::Picture> &picture() const;
    void setPicture(std::optional<picture::Picture> picture);

    // Loads by the file's extension, has the drawing helper decode and draw it at the
    // panel's size, and waits for it in a Wait; on any failure the old picture stays and
    // the failure is thrown (OpenError or InvalidContent; a picture the helper could not
    // draw within its deadline or limits as InvalidPicture), Cancelled when the user
    // stopped the wait.
    void LoadFromFile(const QString &fileName);

    // Starts the drawing helper ahead of the first picture, as the picture dialog opens.
    static void prepareHelper();

    // Writes the picture in its own kind; does nothing when there is none. A bitmap read
    // from a file is re-encoded by the drawing helper from its bytes, in a Wait. Throws
    // CreateError, Cancelled when the user stopped the wait, the helper's refusal as the
    // load throws it; the file is then left as it was.
    void SaveToFile(const QString &fileName) const;

private:
    ImageWidget *panel() const;
};

} // namespace gui
