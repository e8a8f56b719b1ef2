// Read by Eigen inside its DenseBase class (EIGEN_DENSEBASE_PLUGIN, set for the
// whole build): a file that reaches Eigen without eigen_checked_resize.h would
// get resizes that corrupt the heap when an allocation fails.
#ifndef SONARO_EIGEN_CHECKED_RESIZE
#error "include sonaro/core/eigen_checked_resize.h instead of Eigen's headers"
#endif
