#include "FewAtomAlign.h"

#include <cmath>
#include <string>

#include <velkor/CException.h>

namespace VelkorHost {

namespace {

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;

const CPoint3d& Counterpart(const Miravel::ConformerStructure& structure, const Miravel::ConformerAtom& atom) {
    const Miravel::ConformerAtom* found = structure.GetAtom(atom.Id());
    if (found == nullptr) {
        throw Properties::CException("Atom " + std::to_string(atom.Id()) + " of the reference is not in the structure.",
                                     0);
    }
    return found->Coord();
}

void CheckCount(std::size_t compared) {
    if (!FewAtomsCompared(compared)) {
        throw Properties::CException("The closed-form fit serves one or two compared atoms.", 0);
    }
}

double Finite(double rms) {
    if (!std::isfinite(rms)) {
        throw Properties::CException(
            "The RMS deviation is not a finite number: the coordinates are too large (or not finite).", 0);
    }
    return rms;
}

// The half turn about the unit axis w: 2 w w^T - I.
CMatrix3x3 HalfTurn(const CPoint3d& w) {
    CMatrix3x3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r(i, j) = 2.0 * w[i] * w[j] - (i == j ? 1.0 : 0.0);
        }
    }
    return r;
}

// A unit vector at right angles to the unit vector u.
CPoint3d Perpendicular(const CPoint3d& u) {
    const CPoint3d other = std::fabs(u.x) < 0.6 ? CPoint3d(1.0, 0.0, 0.0) : CPoint3d(0.0, 1.0, 0.0);
    return u.Cross(other, true);
}

// A rotation that takes the unit vector u onto the unit vector v: the half
// turn about their bisector, or, when they point nearly apart and the
// bisector is ill-defined, a half turn onto -u followed by one from -u to v.
CMatrix3x3 Turning(const CPoint3d& u, const CPoint3d& v) {
    CPoint3d bisector = u + v;
    if (bisector.Length() > 0.5) {
        bisector.Normalize();
        return HalfTurn(bisector);
    }
    CPoint3d back = v - u;
    back.Normalize();
    return HalfTurn(back) * HalfTurn(Perpendicular(u));
}

}  // namespace

void FewAtomAlign::Align(const Miravel::ConformerStructure& structure, double& rms, CMatrix3x3& rotation,
                         CPoint3d& translation) {
    CheckCount(comparedAtoms.size());
    const CPoint3d& r0 = comparedAtoms.front()->Coord();
    const CPoint3d& m0 = Counterpart(structure, *comparedAtoms.front());
    if (comparedAtoms.size() == 1) {
        rms = 0.0;
        rotation = CMatrix3x3::Identity();
        translation = r0 - m0;
        return;
    }
    const CPoint3d& r1 = comparedAtoms.back()->Coord();
    const CPoint3d& m1 = Counterpart(structure, *comparedAtoms.back());
    CPoint3d u = m1 - m0;
    CPoint3d v = r1 - r0;
    const double movingLength = u.Length();
    const double referenceLength = v.Length();
    rotation = CMatrix3x3::Identity();
    if (movingLength > 0.0 && referenceLength > 0.0) {
        u /= movingLength;
        v /= referenceLength;
        rotation = Turning(u, v);
    }
    // rotation * (x + translation) takes the moving midpoint onto the
    // reference's.
    translation = rotation.Transpose() * ((r0 + r1) * 0.5) - (m0 + m1) * 0.5;
    rms = Finite(std::fabs(referenceLength - movingLength) / 2.0);
}

double FewAtomAlign::CalculateDifference(const Miravel::ConformerStructure& structure) {
    CheckCount(comparedAtoms.size());
    const Miravel::ConformerAtom& a = *comparedAtoms.front();
    const Miravel::ConformerAtom& b = *comparedAtoms.back();
    const CPoint3d& ma = Counterpart(structure, a);
    const CPoint3d& mb = Counterpart(structure, b);
    if (comparedAtoms.size() == 1) {
        return a.Coord().Distance(ma);
    }
    double squares = a.Coord().Distance2(ma) + b.Coord().Distance2(mb);
    if (symmetric && a.AtomicNumber() == b.AtomicNumber()) {
        squares = std::fmin(squares, a.Coord().Distance2(mb) + b.Coord().Distance2(ma));
    }
    return Finite(std::sqrt(squares / 2.0));
}

}  // namespace VelkorHost
