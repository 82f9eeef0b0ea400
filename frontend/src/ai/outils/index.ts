// The assistant's tools: the catalogue sent to the model, the executor that
// carries out one call on the local stores, and the state the screen feeds
// (`replaceUserUrls` when the conversation changes, `addUserUrls` before a
// message is sent, `setAttachedFile` at every send).
export {
  ASSISTANT_TOOLS,
  READ_ONLY_TOOLS,
  toolsInFunctionForm,
  type ToolDefinition,
  type FunctionTool,
  type JsonSchema,
} from './catalogue';
export { executeTool, runToolCall, type ToolCallInput } from './executeur';
export {
  userUrls,
  urlsInText,
  addUserUrls,
  replaceUserUrls,
  attachedFile,
  setAttachedFile,
  type AttachedFile,
} from './etat';
export { checkToolUrl, htmlToText } from './web';
export { URSSAF_MICRO_HOST } from './revenus';
export { normaliseLines } from './lignes';
