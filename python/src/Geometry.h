// Points and matrices of the library as numpy arrays.
#pragma once

#include <pybind11/numpy.h>

#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>

namespace VelkorPython {

// A point from any sequence of three numbers; throws ValueError otherwise.
Miravel::CPoint3d ToPoint(pybind11::handle sequence);
pybind11::array_t<double> ToArray(const Miravel::CPoint3d& point);

// A matrix from a 3x3 array-like; throws ValueError otherwise.
Miravel::CMatrix3x3 ToMatrix(pybind11::handle rows);
pybind11::array_t<double> ToArray(const Miravel::CMatrix3x3& matrix);

}  // namespace VelkorPython
