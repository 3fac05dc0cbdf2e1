// An atom of a structure: identifier, atomic number and live coordinates.
#pragma once

#include <velkor/CPoint3d.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// An atom of a structure: its id, its element and its position.
class VELKOR_API ConformerAtom {
public:
    /// A dummy atom with id 0 at the origin.
    ConformerAtom() = default;
    /// An atom with this id, atomic number and position.
    ConformerAtom(int id_, int atomicNumber_, const CPoint3d& coord_)
        : id(id_), atomicNumber(atomicNumber_), coord(coord_) {}

    /// The id by which bonds, torsions and alignments name the atom.
    int Id() const { return id; }
    /// Atomic number: above 1 heavy, 1 hydrogen, below 1 a dummy atom.
    ///@{
    int AtomicNumber() const { return atomicNumber; }
    void AtomicNumber(int z) { atomicNumber = z; }
    ///@}
    /// The position itself: writes move the atom.
    ///@{
    CPoint3d& Coord() { return coord; }
    const CPoint3d& Coord() const { return coord; }
    void Coord(const CPoint3d& c) { coord = c; }
    ///@}

private:
    friend class ConformerStructure;  // ids change only through the structure
    int id = 0;
    int atomicNumber = 0;
    CPoint3d coord;
};

}  // namespace Miravel
