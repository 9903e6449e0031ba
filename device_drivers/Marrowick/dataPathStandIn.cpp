// The data path of the coming run, handed to the reference-mass stage that
// opens the run's data files.
#include "CDataInstance.h"

void CDataInstance::PutDataPath(const Bstr& path) {
    if (m_pQTofISTD)
        m_pQTofISTD->SetDataPath(path);
}
