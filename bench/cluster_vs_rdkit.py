#!/usr/bin/python3
"""`velkor cluster` against RDKit's GetConformerRMSMatrix + Butina.

N conformers (ETKDG, fixed seed) of a drug-like ligand with hydrogens in one
SD file. velkor: the command on that file, start to end (reading, the
symmetry-aware heavy-atom matrix, Butina, writing). RDKit: SDMolSupplier into
one molecule, GetConformerRMSMatrix over the heavy atoms (not
symmetry-aware), Butina.ClusterData on it. One run each, side by side.
Then RDKit's Butina on velkor's own matrix (velkor.rmsd_matrix, condensed)
must give exactly the clusters velkor cluster wrote.

Usage: /usr/bin/python3 bench/cluster_vs_rdkit.py [BUILD]
  BUILD  the build folder (default: build): BUILD/cli/velkor, BUILD/python
Environment: CONFORMERS (default 1000), THRESHOLD (default 1.0 Angstrom),
  THREADS (velkor's --threads; default 0: one per core), SMILES (default the
  amino alcohol of RDKit's NCI sample, Data/NCI/first_5K.smi, 41 atoms with
  hydrogens).
"""
import os
import subprocess
import sys
import tempfile
import time

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.ML.Cluster import Butina

LIGAND = "CCC[CH](O)CNCC1=CC=C(C=C1)N(C)C"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    sys.path.insert(0, os.path.join(build, "python"))
    import velkor

    count = int(os.environ.get("CONFORMERS", "1000"))
    threshold = float(os.environ.get("THRESHOLD", "1.0"))
    threads = os.environ.get("THREADS", "0")
    mol = Chem.AddHs(Chem.MolFromSmiles(os.environ.get("SMILES", LIGAND)))
    AllChem.EmbedMultipleConfs(mol, numConfs=count, randomSeed=42)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ensemble.sdf")
        writer = Chem.SDWriter(path)
        for conformer in mol.GetConformers():
            writer.write(mol, confId=conformer.GetId())
        writer.close()
        out = os.path.join(folder, "clusters.sdf")

        start = time.perf_counter()
        subprocess.run(
            [
                os.path.join(build, "cli", "velkor"),
                "cluster",
                path,
                "-o",
                out,
                "--threshold",
                str(threshold),
                "--threads",
                threads,
            ],
            check=True,
            capture_output=True,
        )
        velkor_seconds = time.perf_counter() - start

        start = time.perf_counter()
        read = [m for m in Chem.SDMolSupplier(path, removeHs=False)]
        ensemble = Chem.Mol(read[0])
        ensemble.RemoveAllConformers()
        for k, record in enumerate(read):
            conformer = Chem.Conformer(record.GetConformer())
            conformer.SetId(k)
            ensemble.AddConformer(conformer, assignId=False)
        heavy = [a.GetIdx() for a in ensemble.GetAtoms() if a.GetAtomicNum() > 1]
        matrix = AllChem.GetConformerRMSMatrix(ensemble, atomIds=heavy)
        rdkit_clusters = Butina.ClusterData(matrix, count, threshold, isDistData=True)
        rdkit_seconds = time.perf_counter() - start

        written = {}
        for record in Chem.SDMolSupplier(out, removeHs=False):
            written.setdefault(int(record.GetProp("velkor_cluster")), []).append(record)
        # Conformers are told apart by their positions in the input.
        index = {tuple(round(x, 4) for x in m.GetConformer().GetPositions()[0]): k for k, m in enumerate(read)}
        ours = sorted(
            sorted(index[tuple(round(x, 4) for x in m.GetConformer().GetPositions()[0])] for m in c)
            for c in written.values()
        )
        same_matrix = Butina.ClusterData(
            list(velkor.rmsd_matrix(ensemble, heavy_only=True, condensed=True)), count, threshold, isDistData=True
        )
        theirs = sorted(sorted(c) for c in same_matrix)

    print("%d conformers, %d atoms (%d heavy), threshold %.2f A" % (count, mol.GetNumAtoms(), len(heavy), threshold))
    print(
        "velkor cluster (--threads %s):           %8.3f s, %d clusters (symmetry-aware)"
        % (threads, velkor_seconds, len(written))
    )
    print(
        "RDKit GetConformerRMSMatrix + Butina:  %8.3f s, %d clusters (atom by atom)"
        % (rdkit_seconds, len(rdkit_clusters))
    )
    print("speed-up: %.1fx" % (rdkit_seconds / velkor_seconds))
    print("RDKit's Butina on velkor's matrix gives the same clusters: %s" % (ours == theirs))
    with open("/proc/loadavg") as load:
        print("load average:", load.read().split()[:3])
    return 0 if ours == theirs else 1


if __name__ == "__main__":
    sys.exit(main())
