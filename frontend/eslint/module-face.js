// A module is a folder under src/lib/ (or src/mock/); code outside it imports the folder's
// face (its index.ts), never a file inside it.
import { dirname, relative, resolve, sep } from 'node:path';

const moduleRoots = [['src', 'lib'], ['src', 'mock']];

/** The module folder (relative to the project) that holds `file`, or null. */
function moduleOf(root, file) {
  const parts = relative(root, file).split(sep);
  for (const prefix of moduleRoots) {
    if (prefix.every((part, i) => parts[i] === part)) {
      const depth = prefix[prefix.length - 1] === 'lib' ? 3 : 2;
      // A single file directly under src/lib is a module of its own.
      return parts.length > depth ? parts.slice(0, depth).join('/') : null;
    }
  }
  return null;
}

export default {
  meta: {
    type: 'problem',
    docs: { description: "imports reach another module only through its face (index.ts)" },
    schema: [],
    messages: { deep: "'{{source}}' reaches inside {{module}}; import '{{face}}' instead" },
  },
  create(context) {
    const root = context.cwd;
    const here = context.filename;
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = resolve(dirname(here), source);
      const module = moduleOf(root, target);
      if (!module || moduleOf(root, here) === module) return;
      if (relative(root, target).split(sep).join('/') === module) return;
      const face = relative(dirname(here), resolve(root, module)).split(sep).join('/');
      context.report({
        node: node.source,
        messageId: 'deep',
        data: { source, module, face: face.startsWith('.') ? face : `./${face}` },
      });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};
