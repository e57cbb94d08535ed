#pragma once
// Questions about a source are asked by visitors, as for items: each kind of
// source calls the one method that matches it.

namespace qv {

class VolumeSource;
class DirectorySource;
class CloudSource;

class SourceVisitor {
public:
    virtual ~SourceVisitor() = default;
    virtual void visitVolumeSource(VolumeSource* source) = 0;
    virtual void visitDirectorySource(DirectorySource* source) = 0;
    virtual void visitCloudSource(CloudSource* source) = 0;
};

} // namespace qv
