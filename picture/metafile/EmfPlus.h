#pragma once

#include <QByteArrayView>

#include <memory>

// EMF+ records, carried in the comment records of an enhanced metafile: once a file's
// first EMF+ header is read, its EMF+ records are what is drawn, and its GDI drawing
// records are passed over except where an EMF+ GetDC hands drawing over to them.
namespace picture::metafile::detail {

class Gdi;

class EmfPlusPlayer {
public:
    explicit EmfPlusPlayer(Gdi &gdi);
    ~EmfPlusPlayer();

    // Whether this player takes the enhanced record of this type (its bytes, header
    // included): a comment holding EMF+ records is played here, a GDI drawing record
    // of an EMF+ file passed over. False leaves the record to the GDI player.
    bool takes(quint32 type, QByteArrayView record);

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace picture::metafile::detail
