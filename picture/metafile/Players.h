/*
 * Declares the functions that play a parsed document onto a Gdi, one per metafile kind.
 */
#pragma once

namespace picture::metafile {
class Document;
}

namespace picture::metafile::detail {

class Gdi;

void playEnhanced(const Document &document, Gdi &gdi);
void playPlaceable(const Document &document, Gdi &gdi);

} // namespace picture::metafile::detail
