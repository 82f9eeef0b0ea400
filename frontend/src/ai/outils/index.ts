// The assistant's tools: the catalogue sent to the model, the executor that
// carries out one call on the local stores, and the state the screen feeds.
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
export { normaliseLines } from './lignes';
