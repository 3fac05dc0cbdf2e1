#include <velkor/ConformerFragmentTree.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <velkor/AngleUtilities.h>
#include <velkor/CException.h>

namespace Miravel {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

const char* const kNotALink = "The torsion is not a link of the fragment tree.";
const char* const kNotSeparating =
    "The link cannot be rotated: its fragments do not separate the central atoms of its torsion.";
const char* const kForeignFragment = "The fragment does not belong to this fragment tree.";
const char* const kForeignAtom = "A fragment holds an atom that is not in the analysis of its fragment tree.";
const char* const kNotAConformer = "The structure is not a conformer of the structure of the fragment tree.";

// Position of p in v, or kNone when p does not point into v.
template <class T>
std::size_t IndexIn(const std::vector<T>& v, const T* p) {
    const std::less<const T*> before;
    if (p == nullptr || v.empty() || before(p, v.data()) || !before(p, v.data() + v.size())) return kNone;
    return static_cast<std::size_t>(p - v.data());
}

template <class T>
T* At(std::vector<T>& v, std::size_t index) {
    return index < v.size() ? &v[index] : nullptr;
}

int RecordPosition(const ConformerAccess& access, const AtomRef* atom) {
    const std::size_t i = IndexIn(access.Atoms(), atom);
    return i == kNone ? -1 : static_cast<int>(i);
}

// Same atom count, the same bonds between the same atom positions and the
// same torsions over the same atom positions as the analysis records.
bool SameTopology(const ConformerAccess& access, const ConformerStructure& s) {
    if (access.Structure() == nullptr || access.Atoms().size() != s.Atoms().size() ||
        access.Bonds().size() != s.Bonds().size() || access.Torsions().size() != s.Torsions().size()) {
        return false;
    }
    for (std::size_t i = 0; i < s.Bonds().size(); ++i) {
        const BondRef& b = access.Bonds()[i];
        if (s.AtomIndex(s.Bonds()[i].Atom1()) != RecordPosition(access, b.atom1) ||
            s.AtomIndex(s.Bonds()[i].Atom2()) != RecordPosition(access, b.atom2)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < s.Torsions().size(); ++i) {
        const ConformerTorsion& t = s.Torsions()[i];
        const TorsionRef& r = access.Torsions()[i];
        if (s.AtomIndex(t.Atom1()) != RecordPosition(access, r.atom1) ||
            s.AtomIndex(t.Atom2()) != RecordPosition(access, r.atom2) ||
            s.AtomIndex(t.Atom3()) != RecordPosition(access, r.atom3) ||
            s.AtomIndex(t.Atom4()) != RecordPosition(access, r.atom4)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ConformerFragmentTree::ConformerFragmentTree() = default;

ConformerFragmentTree::ConformerFragmentTree(const ConformerFragmentTree& other) { *this = other; }

ConformerFragmentTree& ConformerFragmentTree::operator=(const ConformerFragmentTree& other) {
    if (this == &other) return *this;
    const std::vector<std::size_t> indices = other.RecordIndices();
    access = other.access;
    fragments = other.fragments;
    const auto mirror = [&](const ConformerFragment* f) -> ConformerFragment* {
        return f != nullptr && f->owner == &other ? &fragments[f->index] : nullptr;
    };
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        ConformerFragment& f = fragments[i];
        f.owner = this;
        f.index = i;
        for (FragmentLink& link : f.links) link.fragment = mirror(link.fragment);
    }
    anchor = mirror(other.anchor);
    AssignRecords(indices);
    Invalidate();
    return *this;
}

ConformerFragmentTree::~ConformerFragmentTree() = default;

std::vector<std::size_t> ConformerFragmentTree::RecordIndices() const {
    std::vector<std::size_t> indices;
    for (const ConformerFragment& f : fragments) {
        for (const AtomRef* atom : f.atoms) indices.push_back(IndexIn(access.Atoms(), atom));
        for (const FragmentLink& link : f.links) {
            indices.push_back(IndexIn(access.Torsions(), link.torsion));
            indices.push_back(IndexIn(access.Atoms(), link.atom));
        }
    }
    return indices;
}

void ConformerFragmentTree::AssignRecords(const std::vector<std::size_t>& indices) {
    std::size_t k = 0;
    for (ConformerFragment& f : fragments) {
        for (AtomRef*& atom : f.atoms) atom = At(access.Atoms(), indices[k++]);
        for (FragmentLink& link : f.links) {
            link.torsion = At(access.Torsions(), indices[k++]);
            link.atom = At(access.Atoms(), indices[k++]);
        }
    }
}

void ConformerFragmentTree::Invalidate() {
    ordered = false;
    root = nullptr;
    movedAtoms.clear();
    orderedLinks.clear();
    axes.clear();
}

void ConformerFragmentTree::Build(ConformerStructure& structure) {
    access.Initialize(&structure);
    access.Analyze();
    ClearFragments();

    // Fragments are the pieces left when every bond that carries a torsion
    // and is not in a ring is cut; such a bond is a bridge, so its two atoms
    // always end up in different fragments.
    std::vector<AtomRef>& atoms = access.Atoms();
    const auto cut = [](const BondRef& b) { return !b.inRing && b.torsion != nullptr; };
    std::vector<std::size_t> fragmentOf(atoms.size(), kNone);
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < atoms.size(); ++start) {
        if (fragmentOf[start] != kNone) continue;
        const std::size_t f = fragments.size();
        AddFragment();
        fragmentOf[start] = f;
        stack.push_back(start);
        while (!stack.empty()) {
            const AtomRef& a = atoms[stack.back()];
            stack.pop_back();
            for (const BondRef* b : a.bonds) {
                if (cut(*b)) continue;
                const std::size_t o = static_cast<std::size_t>(access.IndexOf(b->atom1 == &a ? b->atom2 : b->atom1));
                if (fragmentOf[o] == kNone) {
                    fragmentOf[o] = f;
                    stack.push_back(o);
                }
            }
        }
    }
    for (std::size_t i = 0; i < atoms.size(); ++i) fragments[fragmentOf[i]].atoms.push_back(&atoms[i]);
    for (BondRef& b : access.Bonds()) {
        if (!cut(b)) continue;
        ConformerFragment& f1 = fragments[fragmentOf[static_cast<std::size_t>(access.IndexOf(b.atom1))]];
        ConformerFragment& f2 = fragments[fragmentOf[static_cast<std::size_t>(access.IndexOf(b.atom2))]];
        f1.AddLink(b.torsion, b.atom1, &f2);
        f2.AddLink(b.torsion, b.atom2, &f1);
    }
    Invalidate();
}

void ConformerFragmentTree::Rebind(ConformerStructure& structure) {
    if (!SameTopology(access, structure)) throw Properties::CException(kNotAConformer, 0);
    const std::vector<std::size_t> indices = RecordIndices();
    std::vector<void*> custom;
    custom.reserve(access.Torsions().size());
    for (const TorsionRef& t : access.Torsions()) custom.push_back(t.customTorsion);
    const bool analyzed = access.IsAnalyzed();
    access.Initialize(&structure);
    if (analyzed) access.Analyze();
    for (std::size_t i = 0; i < custom.size(); ++i) access.Torsions()[i].customTorsion = custom[i];
    AssignRecords(indices);
    Invalidate();
}

void ConformerFragmentTree::ClearFragments() {
    fragments.clear();
    anchor = nullptr;
    Invalidate();
}

ConformerFragment* ConformerFragmentTree::AddFragment() {
    fragments.emplace_back();
    ConformerFragment& f = fragments.back();
    f.owner = this;
    f.index = fragments.size() - 1;
    ordered = false;
    return &f;
}

void ConformerFragmentTree::SetAnchor(ConformerFragment* fragment) {
    if (fragment != nullptr && fragment->owner != this) throw Properties::CException(kForeignFragment, 0);
    anchor = fragment;
    ordered = false;
}

ConformerFragment* ConformerFragmentTree::GetAnchor() {
    EnsureOrdered();
    return root;
}

std::vector<FragmentLink> ConformerFragmentTree::GetOrderedLinks() {
    EnsureOrdered();
    return orderedLinks;
}

// The working state of one ordering: the fragments as a graph of links, the
// last breadth-first walk over it and the layout of the moved atoms.
struct ConformerFragmentTree::Ordering {
    // One edge per torsion that a fragment records, between the recording
    // fragment and the one its record names; the record of the other side
    // is matched to it when present.
    struct Edge {
        std::size_t a = kNone;
        std::size_t b = kNone;
        FragmentLink* recordOfA = nullptr;
        FragmentLink* recordOfB = nullptr;
    };

    Ordering(std::size_t fragmentCount, std::size_t atomCount, std::size_t torsionCount)
        : edges(torsionCount),
          adjacent(fragmentCount),
          parentOf(fragmentCount, kNone),
          viaTorsion(fragmentCount, kNone),
          weight(fragmentCount, 0),
          seen(fragmentCount, 0),
          slotOf(atomCount, kNone),
          nextSlot(fragmentCount, 0),
          placed(fragmentCount, 0) {}

    std::size_t Across(std::size_t t, std::size_t from) const { return edges[t].a == from ? edges[t].b : edges[t].a; }

    std::vector<Edge> edges;                         // indexed like the torsions
    std::vector<std::vector<std::size_t>> adjacent;  // per fragment: its edges' torsion indices
    // The last walk: fragments in visiting order, each one's parent, the
    // torsion it was reached through, and the atoms in it and beyond it.
    std::vector<std::size_t> order;
    std::vector<std::size_t> parentOf;
    std::vector<std::size_t> viaTorsion;
    std::vector<std::size_t> weight;
    std::vector<unsigned> seen;  // == pass: reached by the current walk
    unsigned pass = 0;
    // The layout: each atom's slot in movedAtoms, each fragment's next free
    // slot for the subtree of a child, and the fragments laid out so far.
    std::vector<std::size_t> slotOf;
    std::vector<std::size_t> nextSlot;
    std::vector<char> placed;
};

void ConformerFragmentTree::OrderFragmentsByDepth() {
    RequireOwnAtoms();
    const std::size_t n = fragments.size();
    Ordering ordering(n, access.Atoms().size(), access.Torsions().size());
    FindLinkEdges(ordering);

    movedAtoms.clear();
    orderedLinks.clear();
    axes.assign(access.Torsions().size(), LinkAxis{});
    root = nullptr;
    if (n > 0) {
        const std::size_t first = anchor != nullptr ? anchor->index : CentralFragment(ordering, 0);
        LayOutTree(ordering, first);
        root = &fragments[first];
        // Fragments that no link joins to the anchor's tree form trees of
        // their own, each from its own central fragment.
        for (std::size_t s = 0; s < n; ++s) {
            if (!ordering.placed[s]) LayOutTree(ordering, CentralFragment(ordering, s));
        }
    }
    ordered = true;
}

void ConformerFragmentTree::RequireOwnAtoms() const {
    const std::vector<AtomRef>& atoms = access.Atoms();
    for (const ConformerFragment& f : fragments) {
        for (const AtomRef* atom : f.atoms) {
            if (IndexIn(atoms, atom) == kNone) throw Properties::CException(kForeignAtom, 0);
        }
    }
}

void ConformerFragmentTree::FindLinkEdges(Ordering& o) {
    std::vector<TorsionRef>& torsions = access.Torsions();
    for (ConformerFragment& f : fragments) {
        for (FragmentLink& link : f.links) {
            const std::size_t t = IndexIn(torsions, link.torsion);
            const ConformerFragment* other = link.fragment;
            if (t == kNone || other == nullptr || other->owner != this || other == &f) continue;
            Ordering::Edge& e = o.edges[t];
            if (e.a == kNone) {
                e = {f.index, other->index, &link, nullptr};
            } else if (e.recordOfB == nullptr && e.a == other->index && e.b == f.index) {
                e.recordOfB = &link;
            }
        }
    }
    // Neighbours of each fragment in the order of its own records; links
    // recorded only by the other side come last.
    for (ConformerFragment& f : fragments) {
        for (FragmentLink& link : f.links) {
            const std::size_t t = IndexIn(torsions, link.torsion);
            if (t != kNone && (o.edges[t].recordOfA == &link || o.edges[t].recordOfB == &link)) {
                o.adjacent[f.index].push_back(t);
            }
        }
    }
    for (std::size_t t = 0; t < o.edges.size(); ++t) {
        if (o.edges[t].a != kNone && o.edges[t].recordOfB == nullptr) o.adjacent[o.edges[t].b].push_back(t);
    }
}

void ConformerFragmentTree::Walk(Ordering& o, std::size_t start) const {
    // Breadth first; a link to a fragment already reached closes a cycle
    // and is skipped.
    ++o.pass;
    o.order.clear();
    o.seen[start] = o.pass;
    o.parentOf[start] = kNone;
    o.viaTorsion[start] = kNone;
    o.order.push_back(start);
    for (std::size_t i = 0; i < o.order.size(); ++i) {
        const std::size_t p = o.order[i];
        for (std::size_t t : o.adjacent[p]) {
            const std::size_t q = o.Across(t, p);
            if (o.seen[q] == o.pass) continue;
            o.seen[q] = o.pass;
            o.parentOf[q] = p;
            o.viaTorsion[q] = t;
            o.order.push_back(q);
        }
    }
    for (std::size_t p : o.order) o.weight[p] = fragments[p].atoms.size();
    for (std::size_t i = o.order.size(); i-- > 1;) o.weight[o.parentOf[o.order[i]]] += o.weight[o.order[i]];
}

std::size_t ConformerFragmentTree::CentralFragment(Ordering& o, std::size_t start) const {
    // The fragment whose largest branch (the most atoms that one rotation
    // would move with it as anchor) is smallest; ties to the first created.
    Walk(o, start);
    const std::size_t total = o.weight[start];
    std::vector<std::size_t> largest(fragments.size(), 0);
    for (std::size_t i = 1; i < o.order.size(); ++i) {
        std::size_t& l = largest[o.parentOf[o.order[i]]];
        l = std::max(l, o.weight[o.order[i]]);
    }
    std::size_t best = kNone, bestBranch = kNone;
    for (std::size_t p : o.order) {
        const std::size_t branch = std::max(largest[p], total - o.weight[p]);
        if (branch < bestBranch || (branch == bestBranch && p < best)) {
            best = p;
            bestBranch = branch;
        }
    }
    return best;
}

void ConformerFragmentTree::LayOutTree(Ordering& o, std::size_t start) {
    // Depth, parent, the ordered links and the moved-atom ranges; the ranges
    // nest, so that each subtree's atoms are contiguous.
    std::vector<AtomRef>& atoms = access.Atoms();
    std::vector<TorsionRef>& torsions = access.Torsions();
    Walk(o, start);
    const std::size_t base = movedAtoms.size();
    movedAtoms.resize(base + o.weight[start]);
    for (std::size_t p : o.order) {
        ConformerFragment& f = fragments[p];
        o.placed[p] = 1;
        if (o.parentOf[p] == kNone) {
            f.parent = nullptr;
            f.parentTorsion = nullptr;
            f.depth = 0;
            f.movedBegin = base;
        } else {
            ConformerFragment& parent = fragments[o.parentOf[p]];
            TorsionRef* t = &torsions[o.viaTorsion[p]];
            f.parent = &parent;
            f.parentTorsion = t;
            f.depth = parent.depth + 1;
            f.movedBegin = o.nextSlot[o.parentOf[p]];
            o.nextSlot[o.parentOf[p]] += o.weight[p];
            const Ordering::Edge& e = o.edges[o.viaTorsion[p]];
            const FragmentLink* record = e.a == o.parentOf[p] ? e.recordOfA : e.recordOfB;
            orderedLinks.push_back(record != nullptr ? *record : FragmentLink{t, nullptr, &f});
        }
        f.movedEnd = f.movedBegin + o.weight[p];
        o.nextSlot[p] = f.movedBegin + f.atoms.size();
        for (std::size_t i = 0; i < f.atoms.size(); ++i) {
            movedAtoms[f.movedBegin + i] = &f.atoms[i]->atom->Coord();
            o.slotOf[IndexIn(atoms, f.atoms[i])] = f.movedBegin + i;
        }
    }
    SetLinkAxes(o);
}

void ConformerFragmentTree::SetLinkAxes(const Ordering& o) {
    // The axis of each link of the tree just laid out: its central atom
    // inside the moved range is the moving one.
    std::vector<AtomRef>& atoms = access.Atoms();
    const std::vector<TorsionRef>& torsions = access.Torsions();
    for (std::size_t i = 1; i < o.order.size(); ++i) {
        ConformerFragment& f = fragments[o.order[i]];
        const std::size_t t = o.viaTorsion[o.order[i]];
        const std::size_t b = IndexIn(atoms, torsions[t].atom2);
        const std::size_t c = IndexIn(atoms, torsions[t].atom3);
        const auto moves = [&](std::size_t a) {
            return a != kNone && o.slotOf[a] != kNone && o.slotOf[a] >= f.movedBegin && o.slotOf[a] < f.movedEnd;
        };
        LinkAxis& axis = axes[t];
        axis.moved = &f;
        if (b != kNone && c != kNone && moves(b) != moves(c)) {
            const std::size_t fixed = moves(b) ? c : b;
            const std::size_t moving = moves(b) ? b : c;
            axis.fixedCentre = &atoms[fixed].atom->Coord();
            axis.movingCentre = &atoms[moving].atom->Coord();
        }
    }
}

const ConformerFragmentTree::LinkAxis& ConformerFragmentTree::AxisOf(const FragmentLink& link) {
    EnsureOrdered();
    const std::size_t t = IndexIn(access.Torsions(), link.torsion);
    if (t == kNone || t >= axes.size() || axes[t].moved == nullptr) throw Properties::CException(kNotALink, 0);
    if (axes[t].fixedCentre == nullptr) throw Properties::CException(kNotSeparating, 0);
    return axes[t];
}

void ConformerFragmentTree::Turn(const LinkAxis& axis, const CPoint3d& u, double cosine, double sine) {
    const CPoint3d origin = *axis.fixedCentre;
    // Right-handed rotation about u (Rodrigues).
    const double c = cosine, s = sine, k = 1.0 - c;
    const double r00 = c + k * u.x * u.x, r01 = k * u.x * u.y - s * u.z, r02 = k * u.x * u.z + s * u.y;
    const double r10 = k * u.y * u.x + s * u.z, r11 = c + k * u.y * u.y, r12 = k * u.y * u.z - s * u.x;
    const double r20 = k * u.z * u.x - s * u.y, r21 = k * u.z * u.y + s * u.x, r22 = c + k * u.z * u.z;
    // q' = o + R (q - o), applied as R q + (o - R o).
    const double tx = origin.x - (r00 * origin.x + r01 * origin.y + r02 * origin.z);
    const double ty = origin.y - (r10 * origin.x + r11 * origin.y + r12 * origin.z);
    const double tz = origin.z - (r20 * origin.x + r21 * origin.y + r22 * origin.z);
    CPoint3d* const* p = movedAtoms.data() + axis.moved->movedBegin;
    CPoint3d* const* const end = movedAtoms.data() + axis.moved->movedEnd;
    for (; p != end; ++p) {
        CPoint3d& q = **p;
        const double x = q.x, y = q.y, z = q.z;
        q.x = r00 * x + r01 * y + r02 * z + tx;
        q.y = r10 * x + r11 * y + r12 * z + ty;
        q.z = r20 * x + r21 * y + r22 * z + tz;
    }
}

void ConformerFragmentTree::RotateBy(const FragmentLink& link, double delta) {
    const LinkAxis& axis = AxisOf(link);
    CPoint3d u = *axis.movingCentre - *axis.fixedCentre;
    const double length = u.Length();
    if (length == 0.0) return;
    const double radians = delta * kRadiansPerDegree;
    Turn(axis, u * (1.0 / length), std::cos(radians), std::sin(radians));
}

void ConformerFragmentTree::RotateTo(const FragmentLink& link, double angle) {
    const LinkAxis& axis = AxisOf(link);
    const TorsionRef& t = *link.torsion;
    if (t.atom1 == nullptr || t.atom4 == nullptr) throw Properties::CException(kNotALink, 0);
    // The current angle as its cosine and sine (the terms of Torsion before
    // its atan2), and the turn to the asked angle by the difference
    // formulas: no inverse trigonometry on this path.
    const CPoint3d& p1 = t.atom1->atom->Coord();
    const CPoint3d& p2 = t.atom2->atom->Coord();
    const CPoint3d& p3 = t.atom3->atom->Coord();
    const CPoint3d& p4 = t.atom4->atom->Coord();
    const CPoint3d b1 = p2 - p1, b2 = p3 - p2, b3 = p4 - p3;
    const double length = b2.Length();
    if (length == 0.0) return;
    const CPoint3d n2 = b2.Cross(b3, false);
    const double x = b1.Cross(b2, false).Dot(n2);
    const double y = length * b1.Dot(n2);
    const double r2 = x * x + y * y;
    const double inverseR = r2 > 0.0 ? 1.0 / std::sqrt(r2) : 0.0;
    const double cosNow = r2 > 0.0 ? x * inverseR : 1.0, sinNow = y * inverseR;
    const double radians = angle * kRadiansPerDegree;
    const double cosTo = std::cos(radians), sinTo = std::sin(radians);
    // The axis, from the fixed to the moving central atom, is +-b2.
    const CPoint3d u = b2 * (axis.movingCentre == &p3 ? 1.0 / length : -1.0 / length);
    Turn(axis, u, cosTo * cosNow + sinTo * sinNow, sinTo * cosNow - cosTo * sinNow);
}

}  // namespace Miravel
